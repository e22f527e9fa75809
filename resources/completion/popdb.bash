# bash completion for popdb
_popdb() {
    local cur prev words cword
    _init_completion || return
    case $prev in
    --settings) _filedir; return ;;
    --directory) _filedir -d; return ;;
    -style) COMPREPLY=($(compgen -W "Fusion Windows Adwaita Adwaita-Dark" -- "$cur")); return ;;
    -platform) COMPREPLY=($(compgen -W "xcb wayland offscreen" -- "$cur")); return ;;
    esac
    COMPREPLY=($(compgen -W "--settings --directory --popup --quit --setup-hotkey --version --help
                             -style -platform" -- "$cur"))
}
complete -F _popdb popdb
