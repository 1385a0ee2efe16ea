#include "platform/Sound.h"

#include "platform/AudioFile.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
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

} // namespace

// Feeds the sink from the decoder as it asks for data, a few milliseconds ahead, so a long file
// is never decoded at once and stop() silences at once. Ends when the sink has played the last
// sample.
struct Sound::Player {
    QPointer<QAudioSink> sink;
    QIODevice* io = nullptr;
    QTimer* feeder = nullptr;
    std::unique_ptr<AudioFile> file;
    float volume = 1;
    bool decoded = false; // the decoder is done; what remains is in the sink
    std::vector<std::int16_t> pending; // decoded but not yet taken by the sink
    std::function<void()> finished;

    // Never runs inside the sink's own signals (an ending is posted). Stopping silences at once
    // and nothing of ours hears the sink again; the sink object itself outlives its stream by a
    // while, since the sound server's thread can still be reporting a state change on it. It is a
    // child of the application, so one still waiting at the end goes with the application, while
    // the sound server's connection is still up: left to the libraries' unloading, it races their
    // teardown of that connection, and libpulse aborts.
    ~Player()
    {
        delete feeder;
        if (!sink)
            return;  // the application went first
        QObject::disconnect(sink, nullptr, nullptr, nullptr);
        sink->stop();
        QAudioSink* retired = sink;
        QTimer::singleShot(std::chrono::seconds(2), retired, [retired] { delete retired; });
    }

    void feed()
    {
        const qint64 frameBytes = AudioFile::channels * qint64(sizeof(std::int16_t));
        for (;;) {
            if (pending.empty() && !decoded) {
                std::size_t frames = 1024;
                pending.resize(frames * AudioFile::channels);
                std::size_t got = file->read(pending.data(), frames);
                pending.resize(got * AudioFile::channels);
                if (got < frames)
                    decoded = true;
                if (volume < 1)
                    for (auto& sample : pending)
                        sample = std::int16_t(std::lround(sample * volume));
            }
            if (pending.empty())
                break;
            qint64 room = sink->bytesFree() / frameBytes * frameBytes;
            if (room <= 0)
                return;
            qint64 bytes = std::min<qint64>(room, qint64(pending.size() * sizeof(std::int16_t)));
            qint64 wrote = io->write(reinterpret_cast<const char*>(pending.data()), bytes);
            if (wrote <= 0)
                return;
            writtenFrames += wrote / frameBytes;
            pending.erase(pending.begin(), pending.begin() + wrote / qint64(sizeof(std::int16_t)));
        }
        if (decoded && pending.empty()) {
            // All handed over: done once the sink has played it.
            qint64 playedUs = sink->processedUSecs();
            if (sink->state() == QAudio::IdleState || playedUs >= writtenUs())
                finished();
        }
    }

    qint64 writtenUs() const { return writtenFrames * 1000000 / AudioFile::sampleRate; }
    qint64 writtenFrames = 0;
};

std::shared_ptr<Sound> Sound::fromData(std::vector<std::uint8_t> bytes)
{
    std::shared_ptr<Sound> sound(new Sound());
    sound->bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    sound->probe();
    return sound;
}

std::shared_ptr<Sound> Sound::fromFile(const std::string& path, Source source)
{
    if (source == Source::Copy) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw AudioError("can't read " + path);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return fromData(std::move(bytes));
    }
    std::shared_ptr<Sound> sound(new Sound());
    sound->path_ = path;
    sound->probe();
    return sound;
}

void Sound::probe()
{
    auto file = decoder();
    std::int16_t first[2 * 64];
    if (file->read(first, 64) == 0)
        throw AudioError("the sound has no samples");
    duration_ = file->duration();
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
    try {
        return fromFile(systemSoundFolder() + "/" + name + ".wav", Source::Copy);
    } catch (const AudioError& e) {
        log.warning("system sound {} is missing: {}", name, e.what());
        return nullptr;
    }
}

Sound::~Sound() = default;

std::unique_ptr<AudioFile> Sound::decoder() const
{
    return bytes_ ? AudioFile::open(bytes_) : AudioFile::open(path_);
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
    std::unique_ptr<AudioFile> file;
    try {
        file = decoder();
    } catch (const AudioError& e) {
        log.warning("can't play a sound: {}", e.what());
        return;
    }
    QAudioFormat format;
    format.setSampleRate(AudioFile::sampleRate);
    format.setChannelCount(AudioFile::channels);
    format.setSampleFormat(QAudioFormat::Int16);
    auto player = std::make_unique<Player>();
    player->file = std::move(file);
    player->volume = volume_;
    player->sink = new QAudioSink(output, format, QCoreApplication::instance());
    // A quarter of a second ahead rides out a busy machine; stopping drops what is queued, so it
    // still silences at once.
    player->sink->setBufferSize(AudioFile::sampleRate * AudioFile::channels * 2 / 4);
    player->feeder = new QTimer();
    player->feeder->setInterval(10);
    Player* raw = player.get();
    // Ending deletes the player, so it happens on a later turn of the loop, never inside its own
    // callbacks.
    raw->finished = [this, raw] {
        raw->feeder->stop();
        QTimer::singleShot(0, raw->sink, [this, raw] {
            if (player_.get() == raw)
                player_.reset();
        });
    };
    QObject::connect(raw->feeder, &QTimer::timeout, raw->sink, [raw] { raw->feed(); });
    QObject::connect(raw->sink, &QAudioSink::stateChanged, raw->sink, [raw](QAudio::State state) {
        if (state == QAudio::IdleState && raw->decoded && raw->pending.empty())
            raw->finished();
        else if (state == QAudio::StoppedState && raw->sink->error() != QAudio::NoError) {
            log.warning("the sound output stopped with error {}", int(raw->sink->error()));
            raw->finished();
        }
    });
    player_ = std::move(player);
    raw->io = raw->sink->start();
    if (!raw->io) {
        log.warning("the sound output didn't start (error {})", int(raw->sink->error()));
        player_.reset();
        return;
    }
    raw->feed();
    raw->feeder->start();
}

void Sound::stop() { player_.reset(); }

bool Sound::isPlaying() const { return player_ != nullptr; }

} // namespace ovra
