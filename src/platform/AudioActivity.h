#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <set>

namespace corvint {

// Which processes are playing sound: the owners of the sound server's streams that aren't paused (PulseAudio, or
// PipeWire through its PulseAudio service). A thread of its own follows the server's stream changes and keeps the
// answer, so a read never waits for the server. Without a sound server the answer is empty; a server that goes away
// is looked for again every few seconds.
class AudioActivity {
public:
    // The pids playing sound now, from the process-wide monitor made on first use. Any thread.
    static std::set<std::int32_t> pidsPlaying();

    // server: a sound server address as PULSE_SERVER takes it ("unix:/run/user/1000/pulse/native"); empty: the
    // default one.
    explicit AudioActivity(const QByteArray &server = {});
    ~AudioActivity();
    AudioActivity(const AudioActivity &) = delete;
    AudioActivity &operator=(const AudioActivity &) = delete;

    std::set<std::int32_t> playing() const;
    bool isConnected() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvint
