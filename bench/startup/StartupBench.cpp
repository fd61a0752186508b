// How long an LV2 host waits for a plug-in: loads one bundle into a lilv world and times, in this fresh
// process, the first instantiation of a plug-in and a second one beside it (wall time, milliseconds).
//   kordel-bench-startup BUNDLE_DIR PLUGIN_URI [RATE]
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Finds one plug-in by its URI and times two instantiations in a row, the second while the first
// is still alive, so work done once per process shows as the gap between them. The only feature
// offered to the plug-in is the URID map, whose numbers are kept in gUrids until the process ends.
// Wrong usage returns 2; an unknown plug-in or a refused instantiation returns 1.
std::map<std::string, LV2_URID> gUrids;

LV2_URID Map(LV2_URID_Map_Handle, const char* uri)
{
    // emplace leaves an existing entry alone, so a URI keeps its number for good. A new one gets
    // the size before insertion plus one: the first URI is 1, the second 2. 0 is not handed out,
    // as LV2 reserves it for failure.
    auto [it, added] = gUrids.emplace(uri, LV2_URID(gUrids.size() + 1));
    return it->second;
}

double Milliseconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kordel-bench-startup BUNDLE_DIR PLUGIN_URI [RATE]\n");
        return 2;
    }
    const double rate = argc > 3 ? std::atof(argv[3]) : 44100.0;
    std::string bundle = argv[1];
    // lilv takes a bundle as a directory URI, which has to end in a slash for the files inside it
    // to resolve.
    if (bundle.back() != '/') bundle += '/';

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* uri = lilv_new_uri(world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (!plugin) {
        std::fprintf(stderr, "kordel-bench-startup: no plug-in %s in %s\n", argv[2], bundle.c_str());
        return 1;
    }
    LV2_URID_Map map{nullptr, Map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    // The array carries no length; the null pointer marks its end.
    const LV2_Feature* features[] = {&mapFeature, nullptr};

    auto start = std::chrono::steady_clock::now();
    LilvInstance* first = lilv_plugin_instantiate(plugin, rate, features);
    const double firstMs = Milliseconds(start);
    start = std::chrono::steady_clock::now();
    LilvInstance* second = lilv_plugin_instantiate(plugin, rate, features);
    const double secondMs = Milliseconds(start);
    if (!first || !second) {
        std::fprintf(stderr, "kordel-bench-startup: %s refused to instantiate\n", argv[2]);
        return 1;
    }
    std::printf("first %.2f ms, second %.2f ms\n", firstMs, secondMs);
    // Both instances go before the world, which owns the plug-in they were made from.
    lilv_instance_free(second);
    lilv_instance_free(first);
    lilv_node_free(uri);
    lilv_node_free(bundleUri);
    lilv_world_free(world);
    return 0;
}
