// `kordel params`: the effect's parameters, loaded through the bundle and the component entry.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "hosts/cli/Commands.h"

int RunParams(const Arguments& args)
{
    bool json = false;
    for (const std::string& a : args) {
        if (a == "--json")
            json = true;
        else
            return Fail("params: unknown option " + a, 2);
    }
    std::string error;
    std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error);
    if (!host) return Fail(error);
    const std::vector<HostedEffect::Parameter> parameters = host->Parameters(true);
    if (parameters.empty()) return Fail("the effect lists no parameters");

    if (json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const HostedEffect::Parameter& p : parameters) {
            out.push_back({{"id", p.id},
                           {"name", p.name},
                           {"unit", p.info.unit},
                           {"min", p.info.minValue},
                           {"max", p.info.maxValue},
                           {"default", p.info.defaultValue},
                           {"flags", p.info.flags},
                           {"values", p.valueNames}});
        }
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }

    std::printf("%3s  %-18s %-12s %9s %9s %9s  %-10s %s\n", "ID", "Name", "Unit", "Min", "Max", "Default", "Flags",
                "Values");
    for (const HostedEffect::Parameter& p : parameters) {
        std::string values;
        for (size_t i = 0; i < p.valueNames.size(); ++i) values += (i ? ", " : "") + std::to_string(i) + " " + p.valueNames[i];
        std::printf("%3u  %-18s %-12s %9g %9g %9g  0x%08X %s\n", p.id, p.name.c_str(), UnitName(p.info.unit).c_str(),
                    double(p.info.minValue), double(p.info.maxValue), double(p.info.defaultValue), p.info.flags,
                    values.c_str());
    }
    return 0;
}
