/*
 * Asks RealtimeKit over D-Bus to raise one thread, turning GIO's asynchronous calls into blocking
 * ones under a shared deadline. The exchange connects, reads the kit's two limits, lowers the
 * priority and RLIMIT_RTTIME to fit them, and only then sends the request. A step that fails
 * throws KitFailure, which ends the exchange and becomes the error text of the result.
 */
#include "platform/realtime_kit.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmora::platform {
namespace {

constexpr const char* KIT_NAME = "org.freedesktop.RealtimeKit1";
constexpr const char* KIT_PATH = "/org/freedesktop/RealtimeKit1";
constexpr const char* KIT_INTERFACE = "org.freedesktop.RealtimeKit1";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;

// Carries a failure from a step to the single catch in make_thread_realtime_through_kit;
// BoundedExchange is destroyed on the way there.
struct KitFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Hands the result to the waiter through its local variable. GIO lends the result only for the
// length of the callback, so a reference is taken here and released by the ObjectPtr in connect or
// call.
void on_ready(GObject*, GAsyncResult* result, gpointer pending) {
    *static_cast<GAsyncResult**>(pending) = G_ASYNC_RESULT(g_object_ref(result));
}

// Fires once. The cancellable stays cancelled afterwards, so a later call on the same exchange
// ends at once instead of getting a fresh allowance.
gboolean on_deadline(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

// One connection to the bus whose calls all share one deadline. GIO's
// asynchronous calls run on a main context of the exchange's own, so no other
// loop of the program sees them; when the deadline passes the calls still
// running are cancelled, and GIO ends them at once.
class BoundedExchange {
  public:
    // The clock starts here, not at each call: with 1000 ms, a connection that takes 300 leaves
    // 700 for the calls after it.
    explicit BoundedExchange(std::chrono::milliseconds timeout)
        : timeout_(timeout),
          context_(g_main_context_new()),
          cancellable_(g_cancellable_new()),
          timer_(g_timeout_source_new(static_cast<guint>(timeout.count()))) {
        // GIO delivers a completion to the context that was the thread's default when the call
        // began, so this must come before connect and call, and the exchange must stay on one
        // thread.
        g_main_context_push_thread_default(context_);
        g_source_set_callback(timer_, on_deadline, cancellable_, nullptr);
        g_source_attach(timer_, context_);
    }
    ~BoundedExchange() {
        // The connection goes while its context still exists. The loop below then dispatches
        // whatever is ready on the context, without blocking, before it is popped and released.
        connection_.reset();
        g_source_destroy(timer_);
        g_source_unref(timer_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    BoundedExchange(const BoundedExchange&) = delete;
    BoundedExchange& operator=(const BoundedExchange&) = delete;

    void connect(const std::string& bus_address) {
        std::string address = bus_address;
        if (address.empty()) {
            GError* error = nullptr;
            gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (system == nullptr) {
                throw failure("no system bus: ", error);
            }
            address = system;
            g_free(system);
        }
        GAsyncResult* pending = nullptr;
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_, on_ready, &pending);
        const ObjectPtr<GAsyncResult> result(wait(pending));
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_finish(result.get(), &error));
        if (!connection_) {
            throw failure("could not reach the bus: ", error);
        }
    }

    // Calls `method` on the kit's object; `parameters` is a floating
    // reference, taken by the call.
    Variant call(const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type) {
        // pending lives on this stack frame and GIO writes to it later, so nothing may leave the
        // function before wait returns. A reply of another type than reply_type comes back as an
        // error.
        GAsyncResult* pending = nullptr;
        g_dbus_connection_call(connection_.get(), KIT_NAME, KIT_PATH, interface, method, parameters,
                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<gint>(timeout_.count()), cancellable_, on_ready,
                               &pending);
        const ObjectPtr<GAsyncResult> result(wait(pending));
        GError* error = nullptr;
        Variant reply(g_dbus_connection_call_finish(connection_.get(), result.get(), &error));
        if (!reply) {
            throw failure("", error);
        }
        return reply;
    }

  private:
    GAsyncResult* wait(GAsyncResult*& pending) {
        // Blocks in the private context, which also runs the deadline timer. A cancelled call
        // still completes through on_ready, so the loop ends then too.
        while (pending == nullptr) {
            g_main_context_iteration(context_, TRUE);
        }
        return pending;
    }

    // Takes ownership of raw. Only on_deadline cancels the cancellable, so a cancelled error means
    // the time ran out and is worded that way, as in "could not reach the bus: no answer within
    // 1000 ms". Other errors keep their message without the D-Bus error name that GIO puts in
    // front.
    KitFailure failure(const std::string& what, GError* raw) const {
        const Error error(raw);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return KitFailure(what + "no answer within " + std::to_string(timeout_.count()) +
                              " ms");
        }
        g_dbus_error_strip_remote_error(error.get());
        return KitFailure(what + error->message);
    }

    const std::chrono::milliseconds timeout_;
    GMainContext* const context_;
    GCancellable* const cancellable_;
    GSource* const timer_;
    ObjectPtr<GDBusConnection> connection_;
};

std::optional<std::int64_t> integer_value(GVariant* value) {
    switch (g_variant_classify(value)) {
        case G_VARIANT_CLASS_INT32:
            return g_variant_get_int32(value);
        case G_VARIANT_CLASS_UINT32:
            return g_variant_get_uint32(value);
        case G_VARIANT_CLASS_INT64:
            return g_variant_get_int64(value);
        case G_VARIANT_CLASS_UINT64:
            // Clamped before the cast, so that a value above the signed maximum does not turn
            // negative and later count as a limit of 0.
            return static_cast<std::int64_t>(
                std::min<guint64>(g_variant_get_uint64(value), G_MAXINT64));
        default:
            return std::nullopt;
    }
}

std::int64_t read_integer_property(BoundedExchange& exchange, const char* name) {
    const Variant reply = exchange.call("org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", KIT_INTERFACE, name), "(v)");
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    // The "v" format hands out a new reference, which this releases.
    const Variant value(boxed);
    if (const auto number = integer_value(value.get())) {
        return *number;
    }
    throw KitFailure(std::string(name) + " is not a number");
}

// Changes the limit for the whole process, not just the thread to be raised, and the change stays
// when the request after it fails.
void limit_rttime(std::int64_t kit_max_usec) {
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0) {
        throw KitFailure(std::string("could not read RLIMIT_RTTIME: ") + std::strerror(errno));
    }
    const rlimit wanted = rttime_limit_for_kit(current, kit_max_usec);
    if (setrlimit(RLIMIT_RTTIME, &wanted) != 0) {
        throw KitFailure(std::string("could not lower RLIMIT_RTTIME: ") + std::strerror(errno));
    }
}

}  // namespace

rlimit rttime_limit_for_kit(const rlimit& current, std::int64_t kit_max_usec) {
    // RLIM_INFINITY is the largest rlim_t, so the minimum keeps it only when
    // the kit sets no bound either.
    const auto kit_max = static_cast<rlim_t>(std::max<std::int64_t>(kit_max_usec, 0));
    rlimit limit{};
    limit.rlim_max = std::min(current.rlim_max, kit_max);
    // Measured against the new hard limit, since setrlimit refuses a soft limit above the hard
    // one. With both unlimited and a kit maximum of 200000, both become 200000; with soft 50000
    // and hard 100000, neither changes.
    limit.rlim_cur = std::min(current.rlim_cur, limit.rlim_max);
    return limit;
}

RealtimeKitResult make_thread_realtime_through_kit(pid_t thread_id, int priority,
                                                   const std::string& bus_address,
                                                   std::chrono::milliseconds timeout) {
    RealtimeKitResult result{.raised = false, .priority = priority, .error = {}};
    try {
        BoundedExchange exchange(timeout);
        exchange.connect(bus_address);
        const std::int64_t max_priority = read_integer_property(exchange, "MaxRealtimePriority");
        const std::int64_t max_rttime = read_integer_property(exchange, "RTTimeUSecMax");
        // Asking for 50 where the kit allows 20 requests 20. A maximum of 0 gives 0, which the
        // check below rejects because SCHED_FIFO priorities start at 1.
        result.priority = static_cast<int>(std::min<std::int64_t>(priority, max_priority));
        if (result.priority < 1) {
            throw KitFailure("it allows no real-time priority (MaxRealtimePriority " +
                             std::to_string(max_priority) + ")");
        }
        // The kit refuses a process that could hog a core unbounded.
        limit_rttime(max_rttime);
        // The casts match "(tu)" exactly: g_variant_new reads variadic arguments by the width the
        // format names. A refusal throws, so raised is set only after the kit has replied with
        // success.
        exchange.call(KIT_INTERFACE, "MakeThreadRealtime",
                      g_variant_new("(tu)", static_cast<guint64>(thread_id),
                                    static_cast<guint32>(result.priority)),
                      "()");
        result.raised = true;
    } catch (const KitFailure& failure) {
        result.error = failure.what();
    }
    return result;
}

}  // namespace velmora::platform
