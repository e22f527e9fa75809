# bash completion for datapop
_datapop() {
    local cur prev words cword
    _init_completion || return
    local commands="drivers info dump search expand macros"
    local global="--drivers --driver --settings --table --header --encoding --help --version"
    case $prev in
    --drivers) _filedir -d; return ;;
    --settings | --macro-file) _filedir; return ;;
    --format) COMPREPLY=($(compgen -W "csv tsv json" -- "$cur")); return ;;
    --header) COMPREPLY=($(compgen -W "yes no auto" -- "$cur")); return ;;
    --encoding) COMPREPLY=($(compgen -W "auto CP437 CP850 CP1252 UTF-8" -- "$cur")); return ;;
    --driver)
        COMPREPLY=($(compgen -W "ACCESS2DRV ACCESS3DRV CELLDRV CSVDRV DBFDRV DELI DTFDRV FIXDRV INTERDRV
                                 INTERNAL PARADOX PGDRV SQLITEDRV SUPERDRV SYMPHONY" -- "$cur"))
        return ;;
    --fields | --limit | --field | --record | --macro | --macro-name | --table) return ;;
    esac
    local command="" w
    for w in "${words[@]:1:cword-1}"; do
        [[ " $commands " == *" $w "* ]] && { command=$w; break; }
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    local options=""
    case $command in
    dump) options="--format --fields --limit" ;;
    search) options="--field" ;;
    expand) options="--record --macro --macro-name --macro-file --raw" ;;
    macros) options="--macro-file" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
    elif [[ $command != drivers && $command != macros ]]; then
        _filedir
    fi
}
complete -F _datapop datapop
