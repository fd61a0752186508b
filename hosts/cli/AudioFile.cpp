// Audio files on libsndfile.
#include "hosts/cli/AudioFile.h"

#include <sndfile.h>
#include <strings.h>

bool ReadStereo(const std::string& path, StereoAudio& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        error = path + ": " + std::to_string(info.channels) + " channels; Kordel takes mono or stereo";
        sf_close(file);
        return false;
    }
    if (info.samplerate <= 0) {
        error = path + ": no sample rate";
        sf_close(file);
        return false;
    }
    std::vector<float> interleaved;
    std::vector<float> chunk(size_t(4096) * info.channels);
    sf_count_t got;
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0)
        interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + got * info.channels);
    sf_close(file);
    const size_t frames = interleaved.size() / info.channels;
    audio.sampleRate = info.samplerate;
    audio.left.resize(frames);
    audio.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        audio.left[i] = interleaved[i * info.channels];
        audio.right[i] = interleaved[i * info.channels + info.channels - 1];
    }
    return true;
}

bool WriteStereo(const std::string& path, const StereoAudio& audio, std::string& error)
{
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (!strcasecmp(ext.c_str(), "aif") || !strcasecmp(ext.c_str(), "aiff"))
        format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    else if (!strcasecmp(ext.c_str(), "flac"))
        format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    else if (!strcasecmp(ext.c_str(), "ogg") || !strcasecmp(ext.c_str(), "oga"))
        format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SF_INFO info{};
    info.samplerate = int(audio.sampleRate);
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> interleaved(audio.left.size() * 2);
    for (size_t i = 0; i < audio.left.size(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    const sf_count_t wrote = sf_writef_float(file, interleaved.data(), sf_count_t(audio.left.size()));
    const bool ok = wrote == sf_count_t(audio.left.size());
    if (!ok) error = path + ": " + sf_strerror(file);
    if (sf_close(file) != 0 && ok) {
        error = path + ": could not be closed";
        return false;
    }
    return ok;
}
