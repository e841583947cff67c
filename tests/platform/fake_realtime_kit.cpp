/*
 * Starts a dbus-daemon on a socket in a temporary folder and serves RealtimeKit's interface on it
 * from a second thread. The kit's constructor waits on a promise until that thread has registered
 * its object and asked for the bus name, or has failed to connect. After that the D-Bus callbacks
 * run on the kit's thread in a main context of its own, and the recorded calls are what the two
 * threads share under a mutex. The destructor raises the stop flag, wakes the context and joins.
 * The bus must be up before a kit is built on its address.
 */
#include "platform/fake_realtime_kit.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>

namespace velmora::testing {
namespace {

constexpr auto BUS_START_TIMEOUT = std::chrono::seconds(5);

// The open policy lets the kit claim its well-known name with no rule of its own. The path goes
// into the XML unescaped, so it must hold no markup characters.
std::string bus_config(const std::string& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
           socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow own="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// GDBus checks calls and property reads against this description before it runs a handler, so the
// handlers need no test for other methods, argument types or property names.
constexpr const char* KIT_XML = R"(<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadRealtime">
      <arg name="thread" type="t" direction="in"/>
      <arg name="priority" type="u" direction="in"/>
    </method>
    <property name="MaxRealtimePriority" type="i" access="read"/>
    <property name="RTTimeUSecMax" type="x" access="read"/>
  </interface>
</node>)";

}  // namespace

PrivateBus::PrivateBus() {
    const std::string socket = folder_ / "bus";
    write_text_file(folder_ / "bus.conf", bus_config(socket));
    // With --nofork the daemon stays the direct child, so running() speaks of the daemon itself
    // and not of a launcher that has already exited.
    daemon_ = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "bus.conf"),
                                 "--nofork", "--nopidfile"},
        folder_ / "bus.log");
    const auto deadline = std::chrono::steady_clock::now() + BUS_START_TIMEOUT;
    while (!std::filesystem::exists(socket)) {
        // A daemon that has exited will never make the socket, so this gives up at once instead of
        // using up the five seconds, and puts the daemon's log into the error.
        if (!daemon_->running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the private bus did not start: " +
                                     read_text_file(folder_ / "bus.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    address_ = "unix:path=" + socket;
}

struct FakeRealtimeKit::Service {
    Settings settings;
    // A context apart from the default one, so code under test that iterates the default context
    // never runs the kit's handlers. It exists before the thread starts, so the destructor can
    // always wake it.
    GMainContext* context = g_main_context_new();
    std::atomic<bool> stop{false};
    std::vector<GDBusMethodInvocation*> unanswered;  // the kit's thread only
    // Guards `calls` alone. `settings` is written before the thread starts and only read
    // afterwards.
    mutable std::mutex mutex;
    std::vector<Call> calls;

    ~Service() { g_main_context_unref(context); }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data) {
        auto* service = static_cast<Service*>(data);
        Call call;
        guint64 thread_id = 0;
        g_variant_get(parameters, "(tu)", &thread_id, &call.priority);
        call.thread_id = thread_id;
        // The kit lives in the process that asks, so its own limit is the caller's. It is read
        // before the answer goes out, while the caller still waits.
        getrlimit(RLIMIT_RTTIME, &call.rttime);
        {
            // Recorded before the answer, so a test that has its reply is sure to find the call in
            // calls().
            std::lock_guard lock(service->mutex);
            service->calls.push_back(call);
        }
        switch (service->settings.answer) {
            case Answer::GRANT:
                // A null value stands for the empty tuple, as the method has no out arguments.
                g_dbus_method_invocation_return_value(invocation, nullptr);
                break;
            case Answer::REFUSE:
                // What the real kit answers when its checks fail.
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.AccessDenied",
                    "Operation not permitted");
                break;
            case Answer::SILENT:
                // The caller gets no reply now and has to rely on its own time-out; run() answers
                // the invocation when the kit stops.
                service->unanswered.push_back(invocation);
                break;
        }
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError**, gpointer data) {
        const Settings& settings = static_cast<Service*>(data)->settings;
        if (g_strcmp0(name, "MaxRealtimePriority") == 0) {
            return g_variant_new_int32(settings.max_priority);
        }
        // The only other property in KIT_XML is RTTimeUSecMax. The variant types must match the
        // XML: "i" above, "x" here.
        return g_variant_new_int64(settings.rttime_max_usec);
    }

    // `ready` lives in the constructor's frame. It is fulfilled once on either path and must not
    // be touched after that, because the constructor may already have returned.
    void run(const std::string& bus_address, std::promise<void>& ready) {
        // Must come before the registration: GDBus delivers an object's calls to the context that
        // was the thread's default when it was registered.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr) {
            ready.set_exception(std::make_exception_ptr(std::runtime_error(error->message)));
            g_error_free(error);
            g_main_context_pop_thread_default(context);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(KIT_XML, nullptr);
        static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
        const guint object =
            g_dbus_connection_register_object(connection, "/org/freedesktop/RealtimeKit1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The name is requested after the object is registered, so a client that finds the name
        // also finds the object.
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.RealtimeKit1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned != nullptr) {
            g_variant_unref(owned);
        }
        ready.set_value();
        while (!stop) {
            // Blocks until there is something to dispatch. The destructor's wakeup makes it return
            // so that `stop` is read again.
            g_main_context_iteration(context, TRUE);
        }
        // Answering an invocation also releases it, so the held ones must be answered before the
        // connection goes.
        for (GDBusMethodInvocation* invocation : unanswered) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NoReply", "The kit went away");
        }
        g_dbus_connection_unregister_object(connection, object);
        g_dbus_node_info_unref(node);
        // Sends the queued replies out before the last reference is dropped.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        // Runs what the teardown left pending on the context, without blocking, while the context
        // is still this thread's default.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

FakeRealtimeKit::FakeRealtimeKit(const std::string& bus_address, Settings settings)
    : service_(std::make_unique<Service>()) {
    service_->settings = settings;
    std::promise<void> ready;
    auto started = ready.get_future();
    // The address is copied because the thread outlives this call; `ready` can go by reference
    // because get() below waits for it.
    thread_ = std::thread([this, bus_address, &ready] { service_->run(bus_address, ready); });
    try {
        started.get();
    } catch (...) {
        // A constructor that throws gets no destructor call, and destroying a joinable std::thread
        // ends the process, so the join has to happen here.
        thread_.join();
        throw;
    }
}

FakeRealtimeKit::~FakeRealtimeKit() {
    // The flag goes first: woken before it is set, the loop could see false and block again.
    service_->stop = true;
    g_main_context_wakeup(service_->context);
    thread_.join();
}

std::vector<FakeRealtimeKit::Call> FakeRealtimeKit::calls() const {
    std::lock_guard lock(service_->mutex);
    return service_->calls;
}

}  // namespace velmora::testing
