/*
 * Follows the sound server on a PulseAudio main loop thread and publishes the pids that own
 * unpaused streams. connect() opens a context; once it is ready, stateChanged() subscribes to
 * stream changes and asks for a first list. sinkInput() gathers that list and publishes it at its
 * end, and each later change asks for a new one. A lost or failed connection publishes an empty
 * set and sets a timer that connects again. Readers take only a mutex around the published values,
 * while the connection's own state belongs to the main loop.
 */
#include "platform/AudioActivity.h"

#include "platform/SharedLibrary.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace corvint {

namespace {

// In microseconds: 5 × 1,000,000.
constexpr pa_usec_t retryDelay = 5 * PA_USEC_PER_SEC;

// The sound server's client library, opened on first use: linked in, it and the codec libraries it brings cost some
// 2 MB of every run for a monitor only Efficiency Mode asks.
struct Pulse {
    // decltype takes only the function's type from the header, so naming it makes no link-time
    // reference to the library.
    decltype(&pa_threaded_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_threaded_mainloop_set_name) mainloopSetName = nullptr;
    decltype(&pa_threaded_mainloop_start) mainloopStart = nullptr;
    decltype(&pa_threaded_mainloop_stop) mainloopStop = nullptr;
    decltype(&pa_threaded_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_threaded_mainloop_lock) mainloopLock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) mainloopUnlock = nullptr;
    decltype(&pa_threaded_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_get_state) contextState = nullptr;
    decltype(&pa_context_set_state_callback) contextSetStateCallback = nullptr;
    decltype(&pa_context_set_subscribe_callback) contextSetSubscribeCallback = nullptr;
    decltype(&pa_context_subscribe) contextSubscribe = nullptr;
    decltype(&pa_context_get_sink_input_info_list) contextSinkInputs = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
    decltype(&pa_proplist_gets) proplistGets = nullptr;
    decltype(&pa_gettimeofday) getTimeOfDay = nullptr;
    decltype(&pa_timeval_add) timevalAdd = nullptr;
};

// Null when the library or one of its functions is missing: then no sound server is found.
const Pulse *pulse()
{
    static const Pulse *const calls = []() -> const Pulse * {
        // The library and the table are static because the returned pointer, and the functions it
        // leads to, are used long after this lambda ends.
        static const SharedLibrary library("libpulse.so.0");
        static Pulse p;
        // The chain stops at the first function that is missing; the partly filled table is then
        // never handed out.
        const bool found = library.resolve(p.mainloopNew, "pa_threaded_mainloop_new") &&
                           library.resolve(p.mainloopSetName, "pa_threaded_mainloop_set_name") &&
                           library.resolve(p.mainloopStart, "pa_threaded_mainloop_start") &&
                           library.resolve(p.mainloopStop, "pa_threaded_mainloop_stop") &&
                           library.resolve(p.mainloopFree, "pa_threaded_mainloop_free") &&
                           library.resolve(p.mainloopLock, "pa_threaded_mainloop_lock") &&
                           library.resolve(p.mainloopUnlock, "pa_threaded_mainloop_unlock") &&
                           library.resolve(p.mainloopApi, "pa_threaded_mainloop_get_api") &&
                           library.resolve(p.contextNew, "pa_context_new") &&
                           library.resolve(p.contextConnect, "pa_context_connect") &&
                           library.resolve(p.contextDisconnect, "pa_context_disconnect") &&
                           library.resolve(p.contextUnref, "pa_context_unref") &&
                           library.resolve(p.contextState, "pa_context_get_state") &&
                           library.resolve(p.contextSetStateCallback, "pa_context_set_state_callback") &&
                           library.resolve(p.contextSetSubscribeCallback, "pa_context_set_subscribe_callback") &&
                           library.resolve(p.contextSubscribe, "pa_context_subscribe") &&
                           library.resolve(p.contextSinkInputs, "pa_context_get_sink_input_info_list") &&
                           library.resolve(p.operationUnref, "pa_operation_unref") &&
                           library.resolve(p.proplistGets, "pa_proplist_gets") &&
                           library.resolve(p.getTimeOfDay, "pa_gettimeofday") &&
                           library.resolve(p.timevalAdd, "pa_timeval_add");
        return found ? &p : nullptr;
    }();
    return calls;
}

} // namespace

// Everything but the published set lives on the main loop's thread (or under its lock).
struct AudioActivity::Private {
    const Pulse *pa = pulse();
    QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Set while a retry is pending, which keeps it to one timer at a time.
    pa_time_event *retry = nullptr;
    // A list request is out and its end hasn't arrived.
    bool listing = false;
    // A change came during that request, so its answer may be out of date and another must follow.
    bool relist = false;
    // The pids of the list under way; readers don't see them until the list is complete.
    std::set<std::int32_t> building;

    // Guards `playing` and `connected` only.
    mutable std::mutex lock;
    std::set<std::int32_t> playing;
    bool connected = false;

    pa_mainloop_api *api() const { return pa->mainloopApi(loop); }

    void publish(std::set<std::int32_t> pids, bool isConnected)
    {
        std::lock_guard guard(lock);
        playing = std::move(pids);
        connected = isConnected;
    }

    void connect()
    {
        // The callbacks come off first: disconnecting can report the old context as terminated,
        // which would schedule a retry against the new one.
        if (context) {
            pa->contextSetStateCallback(context, nullptr, nullptr);
            pa->contextSetSubscribeCallback(context, nullptr, nullptr);
            pa->contextDisconnect(context);
            pa->contextUnref(context);
        }
        // The old context's list will never end now; left set, `listing` would keep list() from
        // ever asking the new one.
        listing = relist = false;
        context = pa->contextNew(api(), "Corvint");
        if (!context) {
            scheduleRetry();
            return;
        }
        pa->contextSetStateCallback(context, &Private::stateChanged, this);
        // NOAUTOSPAWN keeps the monitor from starting a sound server just to watch it.
        if (pa->contextConnect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            scheduleRetry();
    }

    void scheduleRetry()
    {
        // Without a server nothing is known to be playing, so the old pids are dropped at once.
        publish({}, false);
        // One failed connect can get here twice, through the state callback and through the return
        // value.
        if (retry)
            return;
        timeval when{};
        // The timer takes a point in time, not a delay, hence the current time plus the delay.
        pa->getTimeOfDay(&when);
        pa->timevalAdd(&when, retryDelay);
        retry = api()->time_new(api(), &when, &Private::retryNow, this);
    }

    // Asks for all streams, with one request out at a time. Three changes during a request set
    // `relist` once and so lead to one further request, not three.
    void list()
    {
        if (listing) {
            relist = true;
            return;
        }
        listing = true;
        building.clear();
        // The operation is only a handle to the request: letting go of it doesn't cancel it. With
        // no operation no answer will come, so `listing` is cleared for the next change to try
        // again.
        if (pa_operation *op = pa->contextSinkInputs(context, &Private::sinkInput, this))
            pa->operationUnref(op);
        else
            listing = false;
    }

    static void retryNow(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        auto *d = static_cast<Private *>(self);
        api->time_free(event);
        // Cleared before connect(), which may need to schedule the next retry and would take a
        // leftover pointer for a pending one.
        d->retry = nullptr;
        d->connect();
    }

    static void stateChanged(pa_context *c, void *self)
    {
        auto *d = static_cast<Private *>(self);
        switch (d->pa->contextState(c)) {
        case PA_CONTEXT_READY:
            // Subscribing goes out before the first list, so a stream that starts in between still
            // brings a change event.
            d->pa->contextSetSubscribeCallback(c, &Private::changed, d);
            if (pa_operation *op = d->pa->contextSubscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                d->pa->operationUnref(op);
            // From here isConnected() is true, though the set stays empty until the first list
            // ends.
            d->publish({}, true);
            d->list();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The context is replaced from the timer, not from inside its own callback.
            d->scheduleRetry();
            break;
        default:
            break;
        }
    }

    // Which stream changed doesn't matter, as the whole list is read again.
    static void changed(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self)
    {
        static_cast<Private *>(self)->list();
    }

    // Called once for each stream with `eol` 0, then a last time without a stream: above 0 at the
    // end of the list, below 0 on an error.
    static void sinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *self)
    {
        auto *d = static_cast<Private *>(self);
        if (eol != 0) {
            d->listing = false;
            // After an error the set is incomplete, so the one published before stays.
            if (eol > 0)
                d->publish(d->building, true);
            if (d->relist) {
                d->relist = false;
                d->list();
            }
            return;
        }
        // A corked stream is a paused one.
        if (!info || info->corked)
            return;
        const char *pid = d->pa->proplistGets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        std::int32_t value = 0;
        if (pid) {
            const char *end = pid + std::strlen(pid);
            // The pid is text that the client supplies, so the whole of it must be a positive
            // number: "1234" counts, while "12a" and "0" are passed over. Several streams of one
            // process leave a single pid.
            const auto [ptr, ec] = std::from_chars(pid, end, value);
            if (ec == std::errc() && ptr == end && value > 0)
                d->building.insert(value);
        }
    }
};

std::set<std::int32_t> AudioActivity::pidsPlaying()
{
    // Never deleted, so no destructor has to stop its thread while the program exits.
    static AudioActivity *const shared = new AudioActivity();
    return shared->playing();
}

AudioActivity::AudioActivity(const QByteArray &server) : d(std::make_unique<Private>())
{
    d->server = server;
    const Pulse *pa = d->pa;
    d->loop = pa ? pa->mainloopNew() : nullptr;
    // Without the library or a loop the object stays usable: nothing playing, not connected.
    if (!d->loop)
        return;
    pa->mainloopSetName(d->loop, "corvint.audio");
    if (pa->mainloopStart(d->loop) < 0) {
        pa->mainloopFree(d->loop);
        // Null tells the destructor that there is nothing to take down.
        d->loop = nullptr;
        return;
    }
    // The loop's thread already runs, so the context is made under its lock.
    pa->mainloopLock(d->loop);
    d->connect();
    pa->mainloopUnlock(d->loop);
}

AudioActivity::~AudioActivity()
{
    if (!d->loop)
        return;
    const Pulse *pa = d->pa;
    // Timer and context go under the loop's lock, so no callback runs meanwhile. The lock is
    // released before stopping, because stop waits for the loop's thread, which needs that lock to
    // finish.
    pa->mainloopLock(d->loop);
    if (d->retry)
        d->api()->time_free(d->retry);
    if (d->context) {
        pa->contextSetStateCallback(d->context, nullptr, nullptr);
        pa->contextSetSubscribeCallback(d->context, nullptr, nullptr);
        pa->contextDisconnect(d->context);
        pa->contextUnref(d->context);
    }
    pa->mainloopUnlock(d->loop);
    pa->mainloopStop(d->loop);
    pa->mainloopFree(d->loop);
}

// Returns a copy, so the caller's set doesn't change when the next list is published.
std::set<std::int32_t> AudioActivity::playing() const
{
    std::lock_guard guard(d->lock);
    return d->playing;
}

bool AudioActivity::isConnected() const
{
    std::lock_guard guard(d->lock);
    return d->connected;
}

} // namespace corvint
