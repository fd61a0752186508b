// Fonts: a private fontconfig configuration (the system's fonts plus the activated folders) behind a Pango
// font map of our own, family numbers, and folder activation. The process's default configuration and font
// map are never used, so a host toolkit and other plug-ins in the process see none of this.
#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/fonts/FontsInternal.h"
#include "platform/fonts/Fonts.h"

namespace {

// Serves Pango contexts, font descriptions, family numbers and folder activation from one
// FontState. Rebuild loads a new configuration with the activated folders, swaps the font map and
// raises the generation; the shared context compares that generation and replaces itself when it
// has changed. Family numbers are indexes into a list that only grows, so a number keeps its name
// across rebuilds. Activation changes the folder counts first and rebuilds afterwards, because
// Rebuild reads them.
constexpr const char* kDefaultFamily = "DejaVu Sans";
constexpr OSStatus kFolderNotFound = -43;
constexpr OSStatus kBadArgument = -50;

struct FontState {
    PangoFontMap* fontMap = nullptr;
    uint32_t generation = 1;
    std::map<std::string, int> folders;  // activation counts
    // Index 0 is the default family from the start, which is why 0 can stand for unknown names and
    // numbers.
    std::vector<std::string> families{kDefaultFamily};
};

FontState& State()
{
    static FontState state;
    return state;
}

// Builds the new map completely before letting go of the old one, so a failure leaves the previous
// map and generation in use. The generation rises only after the swap: whoever sees a new number
// also gets the new map.
void Rebuild()
{
    FontState& s = State();
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    for (const auto& folder : s.folders)
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.first.c_str()));
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) {
        FcConfigDestroy(config);
        return;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    if (s.fontMap) g_object_unref(s.fontMap);
    s.fontMap = map;
    ++s.generation;
}

// Creates the map on first use. If that fails the pointer stays null, and the next call tries
// again.
PangoFontMap* FontMap()
{
    if (!State().fontMap) Rebuild();
    return State().fontMap;
}

bool IsFolder(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

PangoContext* KFontCreatePangoContext()
{
    PangoFontMap* map = FontMap();
    if (!map) return nullptr;
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting would snap metrics and outlines to the pixel grid, making advances depend on the
    // size drawn at.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

// The local generation starts at 0 while the real one starts at 1, and a null context also forces
// creation. A caller that keeps the pointer across a folder activation must take its own
// reference, since the next call here may drop ours.
PangoContext* KFontSharedPangoContext()
{
    static PangoContext* context = nullptr;
    static uint32_t generation = 0;
    if (!context || generation != KFontGeneration()) {
        if (context) g_object_unref(context);
        context = KFontCreatePangoContext();
        generation = KFontGeneration();
    }
    return context;
}

PangoFontDescription* KFontCreateDescription(const std::string& family, uint8_t face, double sizePixels)
{
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.empty() ? kDefaultFamily : family.c_str());
    pango_font_description_set_weight(desc, (face & bold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, (face & italic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango sizes are in units of 1/PANGO_SCALE: 12 pixels become 12 * 1024 = 12288. A size of
    // zero or less falls back to 12.
    pango_font_description_set_absolute_size(desc, (sizePixels > 0 ? sizePixels : 12) * PANGO_SCALE);
    return desc;
}

uint32_t KFontGeneration()
{
    // Forces the first build before the number is read; otherwise a caller could record 1 and see
    // it become 2 merely because the map was created.
    FontMap();
    return State().generation;
}

std::string KFontFamilyName(int16_t family)
{
    const auto& families = State().families;
    if (family < 0 || size_t(family) >= families.size()) return kDefaultFamily;
    return families[size_t(family)];
}

OSStatus ATSUFONDtoFontID(FMFontFamily family, Style face, ATSUFontID* outFont)
{
    if (!outFont) return kBadArgument;
    // Unknown numbers become family 0 and still succeed. Family 3 with bold and italic (3) gives 3
    // * 256 + 3 = 771.
    if (family < 0 || size_t(family) >= State().families.size()) family = 0;
    *outFont = (ATSUFontID(uint16_t(family)) << 8) | face;
    return 0;
}

// Looks the name up without regard to ASCII case and appends it when it is new, so "Arial" and
// "arial" share one number and the first spelling is the one kept.
FMFontFamily FMGetFontFamilyFromName(const char* familyName)
{
    if (!familyName || !*familyName) return 0;
    auto& families = State().families;
    for (size_t i = 0; i < families.size(); ++i)
        if (g_ascii_strcasecmp(families[i].c_str(), familyName) == 0) return FMFontFamily(i);
    // Numbers are signed 16-bit; with this limit the highest one handed out is 32766. Once the
    // list is full, new names get the default family.
    if (families.size() >= 32767) return 0;
    families.emplace_back(familyName);
    return FMFontFamily(families.size() - 1);
}

bool FMGetFontFamilyName(FMFontFamily family, char* name, size_t size)
{
    if (!name || size == 0 || family < 0 || size_t(family) >= State().families.size()) return false;
    // A longer name is cut to size - 1 bytes plus the terminator, and the call still returns true.
    g_strlcpy(name, State().families[size_t(family)].c_str(), size);
    return true;
}

void KFontCopyPostScriptName(FMFontFamily family, Style face, char* name, size_t size)
{
    if (!name || size == 0) return;
    std::string n = KFontFamilyName(family);
    if ((face & bold) && (face & italic))
        n += "-BoldItalic";
    else if (face & bold)
        n += "-Bold";
    else if (face & italic)
        n += "-Italic";
    g_strlcpy(name, n.c_str(), size);
}

// Loads the font through the same map and description that drawing uses, then reads the file from
// the matched pattern. Size 12 is only there because a description needs one.
bool KFontCopyResolvedFile(const char* familyName, Style face, char* path, size_t size)
{
    if (!path || size == 0) return false;
    path[0] = 0;
    PangoContext* context = KFontCreatePangoContext();
    if (!context) return false;
    PangoFontDescription* desc = KFontCreateDescription(familyName ? familyName : "", face, 12);
    PangoFont* font = pango_font_map_load_font(FontMap(), context, desc);
    bool ok = false;
    if (font && PANGO_IS_FC_FONT(font)) {
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
        FcChar8* file = nullptr;
        if (pattern && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file) {
            g_strlcpy(path, reinterpret_cast<const char*>(file), size);
            ok = true;
        }
    }
    if (font) g_object_unref(font);
    pango_font_description_free(desc);
    g_object_unref(context);
    return ok;
}

OSStatus KFontActivateFolder(const char* folder)
{
    if (!IsFolder(folder)) return kFolderNotFound;
    // Folders are keyed by the exact path text, so a folder must be deactivated with the same
    // spelling it was activated with. Only the first activation pays for a rebuild.
    auto& count = State().folders[folder];
    if (++count == 1) Rebuild();
    return 0;
}

// Looks only at the counts and not at the disk, so a folder deleted since its activation can still
// be deactivated.
OSStatus KFontDeactivateFolder(const char* folder)
{
    if (!folder) return kBadArgument;
    auto& folders = State().folders;
    auto it = folders.find(folder);
    if (it == folders.end()) return kFolderNotFound;
    if (--it->second == 0) {
        // Erased before the rebuild, which adds every folder still in the map whatever its count.
        folders.erase(it);
        Rebuild();
    }
    return 0;
}

namespace {
std::string ResourcesFolder(CFBundleRef bundle)
{
    if (!bundle) return {};
    CFURLRef url = CFBundleCopyResourcesDirectoryURL(bundle);
    if (!url) return {};
    char path[4096];
    bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(path), sizeof(path));
    CFRelease(url);
    return ok ? std::string(path) : std::string();
}
}  // namespace

// An empty folder name covers a null bundle, a missing resources URL and a path that does not fit
// the buffer; all three are reported as a bad argument.
OSStatus KFontActivateBundleFonts(CFBundleRef bundle)
{
    std::string folder = ResourcesFolder(bundle);
    return folder.empty() ? kBadArgument : KFontActivateFolder(folder.c_str());
}

OSStatus KFontDeactivateBundleFonts(CFBundleRef bundle)
{
    std::string folder = ResourcesFolder(bundle);
    return folder.empty() ? kBadArgument : KFontDeactivateFolder(folder.c_str());
}
