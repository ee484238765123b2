/*
 * Starts the HTTP worker thread and runs it from bind to stop. spawn_http_thread copies the
 * config's host and preferred port, the reserved ports, the measurement handles and the generation
 * into a context, makes a new stop flag shared by the context and the returned handle, and moves
 * the context into the thread. http_thread_main binds a listener, posts HttpListening or HttpError
 * tagged with that generation, then serves in the accept loop until it returns.
 */
#include "http/server.hpp"

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "http/accept_loop.hpp"
#include "http/listener.hpp"

namespace kantar {

std::expected<WorkerHandle, std::string> spawn_http_thread(const Config& config, MailboxPoster mailbox,
                                                           SharedMeasurement measurement, SharedStaleAfter stale_after,
                                                           std::uint64_t generation,
                                                           std::vector<std::uint16_t> reserved_ports,
                                                           SharedFlag port_open) {
    HttpThreadContext context;
    context.mailbox = std::move(mailbox);
    context.host = config.http_host;
    context.preferred_port = config.http_port;
    context.reserved_ports = std::move(reserved_ports);
    context.stop = make_stop_flag();
    context.handles = {std::move(port_open), std::move(stale_after), std::move(measurement)};
    context.generation = generation;

    WorkerHandle handle;
    // The handle and the thread hold the same stop flag, so setting it through the handle is what
    // ends the bind attempts and the accept loop.
    handle.stop = context.stop;
    // The lambda is mutable so that its captured context can be moved, not copied, into the thread
    // body.
    auto thread =
        WorkerThread::spawn("http", [context = std::move(context)]() mutable { http_thread_main(std::move(context)); });
    // On failure the lambda, and the context with it, is destroyed and no thread ever runs.
    if (!thread) return std::unexpected(fmt::format("HTTP iş parçacığı başlatılamadı: {}", thread.error()));
    handle.thread = std::move(*thread);
    return handle;
}

void http_thread_main(HttpThreadContext context) {
    const StopSignal& stop = *context.stop;
    const std::string host(trim_unicode_whitespace(context.host));
    auto post_error = [&](std::string message) {
        post_event(context.mailbox, WorkerEvent{WorkerEvent::HttpError{std::move(message), context.generation}});
    };

    auto bound = bind_http_listener(host, context.preferred_port, kHttpPortCandidates, context.reserved_ports, stop);
    if (!bound) {
        // A bind given up because stop was set is a requested shutdown, so no error is posted for
        // it.
        if (!stop.load(std::memory_order_acquire)) {
            post_error(fmt::format("HTTP başlatılamadı: {}", bound.error()));
        }
        return;
    }
    auto local = local_endpoint(bound->socket);
    if (!local) {
        post_error(fmt::format("HTTP adresi okunamadı: {}", local.error()));
        return;  // the listener closes here
    }
    // Both the preferred and the bound port are posted, so the controller can see when a fallback
    // port was taken.
    post_event(context.mailbox, WorkerEvent{WorkerEvent::HttpListening{local->to_string(), context.generation,
                                                                       context.preferred_port, bound->port}});

    auto served = http_accept_loop(std::move(bound->socket), stop, context.handles);
    if (!served) post_error(fmt::format("HTTP hatası: {}", served.error()));
}

}  // namespace kantar
