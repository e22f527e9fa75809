/* layout.cpp - the desktop's active keyboard layout (see layout.h). */
#include "layout.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace datapop::portal {
namespace {

// Turns the desktop's input source settings into a table of the keysyms its layout can type.
// ActiveLayoutKeys reads the settings and settles on one XKB id plus options; KeysOfLayout
// compiles those with xkbcommon and walks the resulting keymap. The layout name is filled in only
// after that walk, so each early return hands back a result that known() reports as unknown.
const char kSourcesSchema[] = "org.gnome.desktop.input-sources";

// The XKB id ("de+nodeadkeys") of the first ('xkb', id) pair of an a(ss) value, "" for none.
std::string firstXkb(GVariant *sources) {
    std::string id;
    GVariantIter it;
    const char *type, *name;
    g_variant_iter_init(&it, sources);
    // Entries of another type, such as an input method, are passed over. The "&s" strings point
    // into `sources` and are not freed here; assigning to `id` copies the text, so it outlives the
    // variant.
    while (id.empty() && g_variant_iter_next(&it, "(&s&s)", &type, &name))
        if (g_strcmp0(type, "xkb") == 0)
            id = name;
    return id;
}

} // namespace

LayoutKeys KeysOfLayout(const std::string &layout, const std::string &options) {
    LayoutKeys keys;
    std::string name = layout, variant;
    // "de+nodeadkeys" becomes layout "de" and variant "nodeadkeys"; the variant is cut out before
    // the resize drops it.
    if (size_t plus = name.find('+'); plus != std::string::npos) {
        variant = name.substr(plus + 1);
        name.resize(plus);
    }
    std::unique_ptr<xkb_context, void (*)(xkb_context *)> ctx(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                              xkb_context_unref);
    if (!ctx || name.empty())
        return keys;
    xkb_rule_names names{"evdev", "pc105", name.c_str(), variant.c_str(), options.c_str()};
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap *)> map(
        xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!map)
        return keys;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(map.get());
         kc <= xkb_keymap_max_keycode(map.get()); kc++)
        for (xkb_level_index_t level = 0;
             level < 3 && level < xkb_keymap_num_levels_for_key(map.get(), kc, 0); level++) {
            const xkb_keysym_t *syms;
            int n = xkb_keymap_key_get_syms_by_level(map.get(), kc, 0, level, &syms);
            for (int i = 0; i < n; i++) {
                // A keysym can sit on several keys. emplace keeps the entry already there, so one
                // met first at level 2 and later at level 0 must be lowered to 0 by hand.
                auto [it, added] = keys.levels.emplace(syms[i], int(level));
                if (!added && int(level) < it->second)
                    it->second = int(level);
            }
        }
    keys.name = layout;
    return keys;
}

LayoutKeys ActiveLayoutKeys() {
    // Elsewhere the settings may be installed but speak for no compositor.
    const char *desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !strcasestr(desktop, "GNOME"))
        return {};
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // Looked up first because g_settings_new aborts the program when the schema is not installed.
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, kSourcesSchema, TRUE) : nullptr;
    if (!schema)
        return {};
    g_settings_schema_unref(schema);
    GSettings *settings = g_settings_new(kSourcesSchema);
    GVariant *mru = g_settings_get_value(settings, "mru-sources");
    GVariant *all = g_settings_get_value(settings, "sources");
    std::string id = firstXkb(mru);
    if (id.empty())
        id = firstXkb(all);
    std::string options;
    // The list is joined with commas, as xkbcommon expects its options: "a" and "b" give "a,b".
    gchar **opts = g_settings_get_strv(settings, "xkb-options");
    for (gchar **o = opts; o && *o; o++)
        options += (options.empty() ? "" : ",") + std::string(*o);
    g_strfreev(opts);
    g_variant_unref(mru);
    g_variant_unref(all);
    g_object_unref(settings);
    // GNOME with no source set types with its default, the us layout.
    return KeysOfLayout(id.empty() ? "us" : id, options);
}

} // namespace datapop::portal
