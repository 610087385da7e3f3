#include "platform/AudioActivity.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace corvint {

namespace {

constexpr pa_usec_t retryDelay = 5 * PA_USEC_PER_SEC;

} // namespace

// Everything but the published set lives on the main loop's thread (or under its lock).
struct AudioActivity::Private {
    QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    bool listing = false;
    bool relist = false;
    std::set<std::int32_t> building;

    mutable std::mutex lock;
    std::set<std::int32_t> playing;
    bool connected = false;

    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(loop); }

    void publish(std::set<std::int32_t> pids, bool isConnected)
    {
        std::lock_guard guard(lock);
        playing = std::move(pids);
        connected = isConnected;
    }

    void connect()
    {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        listing = relist = false;
        context = pa_context_new(api(), "Corvint");
        if (!context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context, &Private::stateChanged, this);
        if (pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            scheduleRetry();
    }

    void scheduleRetry()
    {
        publish({}, false);
        if (retry)
            return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, retryDelay);
        retry = api()->time_new(api(), &when, &Private::retryNow, this);
    }

    void list()
    {
        if (listing) {
            relist = true;
            return;
        }
        listing = true;
        building.clear();
        if (pa_operation *op = pa_context_get_sink_input_info_list(context, &Private::sinkInput, this))
            pa_operation_unref(op);
        else
            listing = false;
    }

    static void retryNow(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        auto *d = static_cast<Private *>(self);
        api->time_free(event);
        d->retry = nullptr;
        d->connect();
    }

    static void stateChanged(pa_context *c, void *self)
    {
        auto *d = static_cast<Private *>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(c, &Private::changed, d);
            if (pa_operation *op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                pa_operation_unref(op);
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

    static void changed(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self)
    {
        static_cast<Private *>(self)->list();
    }

    static void sinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *self)
    {
        auto *d = static_cast<Private *>(self);
        if (eol != 0) {
            d->listing = false;
            if (eol > 0)
                d->publish(d->building, true);
            if (d->relist) {
                d->relist = false;
                d->list();
            }
            return;
        }
        if (!info || info->corked)
            return;
        const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        std::int32_t value = 0;
        if (pid) {
            const char *end = pid + std::strlen(pid);
            const auto [ptr, ec] = std::from_chars(pid, end, value);
            if (ec == std::errc() && ptr == end && value > 0)
                d->building.insert(value);
        }
    }
};

std::set<std::int32_t> AudioActivity::pidsPlaying()
{
    static AudioActivity *const shared = new AudioActivity();
    return shared->playing();
}

AudioActivity::AudioActivity(const QByteArray &server) : d(std::make_unique<Private>())
{
    d->server = server;
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop)
        return;
    pa_threaded_mainloop_set_name(d->loop, "corvint.audio");
    if (pa_threaded_mainloop_start(d->loop) < 0) {
        pa_threaded_mainloop_free(d->loop);
        d->loop = nullptr;
        return;
    }
    pa_threaded_mainloop_lock(d->loop);
    d->connect();
    pa_threaded_mainloop_unlock(d->loop);
}

AudioActivity::~AudioActivity()
{
    if (!d->loop)
        return;
    pa_threaded_mainloop_lock(d->loop);
    if (d->retry)
        d->api()->time_free(d->retry);
    if (d->context) {
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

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
