#include "platform/Sound.h"

#include "platform/AudioFile.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

namespace ovra {

namespace {

Log log("platform.sound");

std::string& folderOverride()
{
    static std::string folder;
    return folder;
}

const std::array<const char*, 9> systemNames = {"Glass", "Hero", "Submarine", "Ping", "Purr",
                                                 "Funk", "Blow", "Pop", "Tink"};

// Pulls decoded samples as the sink asks for them, at the sound's volume.
class DecoderDevice final : public QIODevice {
public:
    DecoderDevice(std::unique_ptr<AudioFile> file, float volume) : file_(std::move(file)), volume_(volume)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_; }
    qint64 bytesAvailable() const override { return ended_ ? 0 : 4096 + QIODevice::bytesAvailable(); }
    bool ended() const { return ended_; }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const std::size_t frameBytes = AudioFile::channels * sizeof(std::int16_t);
        std::size_t frames = std::size_t(size) / frameBytes;
        if (ended_ || frames == 0)
            return 0;
        auto* out = reinterpret_cast<std::int16_t*>(data);
        std::size_t got = file_->read(out, frames);
        if (got < frames)
            ended_ = true;
        if (volume_ < 1)
            for (std::size_t i = 0; i < got * AudioFile::channels; ++i)
                out[i] = std::int16_t(std::lround(out[i] * volume_));
        return qint64(got * frameBytes);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<AudioFile> file_;
    float volume_;
    bool ended_ = false;
};

} // namespace

// The sink owns its device; both go with deleteLater, so a player may end from the sink's own
// signal.
struct Sound::Player {
    QAudioSink* sink = nullptr;
    DecoderDevice* device = nullptr;
    ~Player()
    {
        QObject::disconnect(sink, nullptr, nullptr, nullptr);
        sink->stop();
        sink->deleteLater();
    }
};

std::shared_ptr<Sound> Sound::fromData(std::vector<std::uint8_t> bytes, std::string* error)
{
    std::shared_ptr<Sound> sound(new Sound());
    sound->bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    auto probe = sound->decoder(error);
    std::int16_t first[2 * 64];
    if (!probe || probe->read(first, 64) == 0) {
        if (error && probe)
            *error = "the sound has no samples";
        return nullptr;
    }
    sound->duration_ = probe->duration();
    return sound;
}

std::shared_ptr<Sound> Sound::fromFile(const std::string& path, Source source, std::string* error)
{
    if (source == Source::Copy) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            if (error)
                *error = "can't read " + path;
            return nullptr;
        }
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return fromData(std::move(bytes), error);
    }
    std::shared_ptr<Sound> sound(new Sound());
    sound->path_ = path;
    auto probe = sound->decoder(error);
    std::int16_t first[2 * 64];
    if (!probe || probe->read(first, 64) == 0) {
        if (error && probe)
            *error = "the sound has no samples";
        return nullptr;
    }
    sound->duration_ = probe->duration();
    return sound;
}

void Sound::setSystemSoundFolder(std::string folder) { folderOverride() = std::move(folder); }

std::string Sound::systemSoundFolder()
{
    if (!folderOverride().empty())
        return folderOverride();
#ifdef OVRA_SYSTEM_SOUNDS
    return OVRA_SYSTEM_SOUNDS;
#else
    return {};
#endif
}

std::shared_ptr<Sound> Sound::named(const std::string& name)
{
    if (std::find(systemNames.begin(), systemNames.end(), name) == systemNames.end())
        return nullptr;
    std::string error;
    auto sound = fromFile(systemSoundFolder() + "/" + name + ".wav", Source::Copy, &error);
    if (!sound)
        log.warning("system sound {} is missing: {}", name, error);
    return sound;
}

Sound::~Sound() = default;

std::unique_ptr<AudioFile> Sound::decoder(std::string* error) const
{
    return bytes_ ? AudioFile::open(bytes_, error) : AudioFile::open(path_, error);
}

void Sound::setVolume(float volume) { volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f; }

void Sound::play()
{
    player_.reset();
    QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        static bool said = false;
        if (!said)
            log.warning("no sound output; sounds play silently");
        said = true;
        return;
    }
    std::string error;
    auto file = decoder(&error);
    if (!file) {
        log.warning("can't play a sound: {}", error);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(AudioFile::sampleRate);
    format.setChannelCount(AudioFile::channels);
    format.setSampleFormat(QAudioFormat::Int16);
    auto player = std::make_unique<Player>();
    player->sink = new QAudioSink(output, format);
    player->device = new DecoderDevice(std::move(file), volume_);
    player->device->setParent(player->sink);
    // A short buffer, so stopping silences at once.
    player->sink->setBufferSize(AudioFile::sampleRate * AudioFile::channels * 2 / 10);
    Player* raw = player.get();
    QObject::connect(raw->sink, &QAudioSink::stateChanged, raw->sink, [this, raw](QAudio::State state) {
        if (player_.get() != raw)
            return;
        if (state == QAudio::IdleState && raw->device->ended())
            player_.reset();
        else if (state == QAudio::StoppedState && raw->sink->error() != QAudio::NoError) {
            log.warning("the sound output stopped with error {}", int(raw->sink->error()));
            player_.reset();
        }
    });
    player_ = std::move(player);
    player_->sink->start(player_->device);
}

void Sound::stop() { player_.reset(); }

bool Sound::isPlaying() const { return player_ != nullptr; }

} // namespace ovra
