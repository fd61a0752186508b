// Rendering a whole signal through the effect.
#include "hosts/cli/Renderer.h"

#include <algorithm>
#include <chrono>

#include "engine/KordelIdentifiers.h"

bool RenderThroughEffect(HostedEffect& host, const StereoAudio& input, const RenderOptions& options, RenderResult& result,
                         std::string& error)
{
    const uint32_t block = std::max<uint32_t>(1, options.block);
    if (OSStatus s = host.Prepare(input.sampleRate, std::max<uint32_t>(block, 4096))) {
        error = "the effect refused stereo float at " + std::to_string(int(input.sampleRate)) + " Hz (status " +
                std::to_string(s) + ")";
        return false;
    }
    host.SetHostTempo(options.hostTempo);
    for (const ParameterSetting& s : options.settings) {
        if (OSStatus status = host.SetParameter(s.id, s.value)) {
            error = "parameter " + std::to_string(s.id) + " could not be set (status " + std::to_string(status) + ")";
            return false;
        }
    }
    for (const auto& [id, value] : options.properties) {
        if (OSStatus status = host.SetPropertyInt(id, value)) {
            error = "property " + std::to_string(id) + " could not be set (status " + std::to_string(status) + ")";
            return false;
        }
    }

    const size_t frames = input.left.size();
    const size_t skip = options.compensate ? host.LatencyFrames() : 0;
    const size_t total = frames + skip;
    result.output.sampleRate = input.sampleRate;
    result.output.left.assign(frames, 0.0f);
    result.output.right.assign(frames, 0.0f);

    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    size_t nextEvent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < total; pos += block) {
        const uint32_t n = uint32_t(std::min<size_t>(block, total - pos));
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = pos + i;
            inL[i] = at < frames ? input.left[at] : 0.0f;
            inR[i] = at < frames ? input.right[at] : 0.0f;
        }
        // Every event whose time falls before the end of this block is delivered before it; the effect applies
        // it at the start of the slice.
        while (nextEvent < options.midi.size() && options.midi[nextEvent].frame < pos + n) {
            const TimedMidiEvent& e = options.midi[nextEvent++];
            const uint32_t offset = e.frame > pos ? uint32_t(e.frame - pos) : 0;
            const uint8_t message[3] = {e.status, e.data1, e.data2};
            host.MidiEvent(message, 3, offset);
        }
        if (OSStatus s = host.Render(inL.data(), inR.data(), outL.data(), outR.data(), n)) {
            error = "the effect failed to render (status " + std::to_string(s) + ")";
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = pos + i;
            if (at >= skip && at - skip < frames) {
                result.output.left[at - skip] = outL[i];
                result.output.right[at - skip] = outR[i];
            }
        }
        if (options.progress)
            options.progress(double(pos + n) / double(total),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    result.finalParameters.clear();
    for (const HostedEffect::Parameter& p : host.Parameters(true)) {
        if (result.finalParameters.size() <= p.id) result.finalParameters.resize(p.id + 1, 0.0f);
        result.finalParameters[p.id] = host.GetParameter(p.id);
    }
    SInt32 waiting = -1;
    host.GetPropertyInt(kProperty_MidiLearn, waiting);
    result.learnWaiting = waiting;
    return true;
}
