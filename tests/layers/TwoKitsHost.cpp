// A minimal LV2 host for the two-versions test: opens the LV2 plug-in of each bundle folder given, in this
// one process, instantiates each, renders a sine through each, and prints per bundle the output's RMS after
// the latency, then every kit library the process has loaded.
//   two_kits_host BUNDLE_DIR...
#include <dlfcn.h>
#include <link.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hosts/lv2/KordelLv2.h"

using namespace kordel_lv2;

namespace {

std::map<std::string, LV2_URID> gUrids;

LV2_URID Map(LV2_URID_Map_Handle, const char* uri)
{
    auto [it, added] = gUrids.emplace(uri, LV2_URID(gUrids.size() + 1));
    return it->second;
}

int PrintKit(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && std::strstr(info->dlpi_name, "libkordelkit.so")) std::printf("kit %s\n", info->dlpi_name);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    LV2_URID_Map map{nullptr, Map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    constexpr uint32_t kBlock = 512, kBlocks = 16;

    std::vector<std::pair<const LV2_Descriptor*, LV2_Handle>> instances;
    for (int b = 1; b < argc; ++b) {
        std::string bundle = argv[b];
        if (bundle.back() != '/') bundle += '/';
        void* module = dlopen((bundle + "kordel_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "two_kits_host: %s\n", dlerror());
            return 1;
        }
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
        const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
        LV2_Handle instance = descriptor ? descriptor->instantiate(descriptor, 44100, bundle.c_str(), features) : nullptr;
        if (!instance) {
            std::fprintf(stderr, "two_kits_host: the plug-in of %s did not instantiate\n", bundle.c_str());
            return 1;
        }
        instances.emplace_back(descriptor, instance);
        // The audio pair only: the parameters stay at their defaults, their ports unconnected.
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        descriptor->connect_port(instance, kPortInLeft, inL.data());
        descriptor->connect_port(instance, kPortInRight, inR.data());
        descriptor->connect_port(instance, kPortOutLeft, outL.data());
        descriptor->connect_port(instance, kPortOutRight, outR.data());
        if (descriptor->activate) descriptor->activate(instance);
        double energy = 0;
        uint32_t counted = 0;
        for (uint32_t block = 0; block < kBlocks; ++block) {
            for (uint32_t i = 0; i < kBlock; ++i)
                inL[i] = inR[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(block * kBlock + i) / 44100));
            descriptor->run(instance, kBlock);
            if (block * kBlock < 4096) continue;
            for (uint32_t i = 0; i < kBlock; ++i) energy += double(outL[i]) * outL[i] + double(outR[i]) * outR[i];
            counted += 2 * kBlock;
        }
        std::printf("bundle %s rms %.4f\n", bundle.c_str(), counted ? std::sqrt(energy / counted) : 0.0);
        // Left instantiated until the end: both plug-ins stay loaded side by side.
    }
    dl_iterate_phdr(PrintKit, nullptr);
    for (const auto& [descriptor, instance] : instances) descriptor->cleanup(instance);
    return 0;
}
