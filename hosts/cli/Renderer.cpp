// Rendering a signal through the effect, block by block.
#include "hosts/cli/Renderer.h"

#include <algorithm>
#include <chrono>

#include "engine/KordelIdentifiers.h"

bool RenderThroughEffect(HostedEffect& host, double sampleRate, uint64_t expectedFrames, const StereoSource& source,
                         const StereoSink& sink, const RenderOptions& options, RenderResult& result,
                         std::string& error)
{
    const uint32_t block = std::max<uint32_t>(1, options.block);
    if (OSStatus s = host.Prepare(sampleRate, std::max<uint32_t>(block, 4096))) {
        error = host.PrepareFailure(sampleRate, s);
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

    // With compensation the first latency's worth of output is dropped and as much silence is rendered
    // after the input, so the output is as long as the input and lines up with it.
    const uint64_t skip = options.compensate ? host.LatencyFrames() : 0;
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    uint64_t frames = 0;   // input read so far
    uint64_t written = 0;  // output handed to the sink
    bool inputEnded = false;
    size_t nextEvent = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (uint64_t pos = 0; !inputEnded || written < frames; pos += block) {
        if (options.stop && *options.stop) {
            error = "interrupted";
            return false;
        }
        size_t got = 0;
        if (!inputEnded) {
            if (!source(inL.data(), inR.data(), block, got, error)) return false;
            frames += got;
            inputEnded = got < block;
        }
        std::fill(inL.begin() + got, inL.end(), 0.0f);
        std::fill(inR.begin() + got, inR.end(), 0.0f);
        // Past the end of the input only what the sink still owes is rendered.
        const uint64_t owed = frames + skip - pos;
        const uint32_t n = inputEnded ? uint32_t(std::min<uint64_t>(block, owed)) : block;
        if (n == 0) break;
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
        const uint64_t from = pos < skip ? std::min<uint64_t>(skip - pos, n) : 0;
        const uint64_t count = std::min<uint64_t>(n - from, frames - written);
        if (count > 0 && !sink(outL.data() + from, outR.data() + from, size_t(count), error)) return false;
        written += count;
        if (options.progress && expectedFrames > 0)
            options.progress(std::min(1.0, double(written) / double(expectedFrames)), elapsed());
    }
    if (options.progress && expectedFrames > 0 && written != expectedFrames) options.progress(1.0, elapsed());
    result.frames = frames;
    result.seconds = elapsed();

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
