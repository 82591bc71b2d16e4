/*
 * Turns the body of a servers answer into catalogue records, on the calling thread or on a worker.
 * The worker version runs the plain parse and carries either its records or its exception back to
 * the awaiting coroutine.
 */
#include "panel/server_list.h"

#include "panel/record_fields.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace duvuzero {

std::vector<Server> parseServerList(const Json &body)
{
    if (body.is_null() || body.is_discarded())
        return {};
    const RecordReader reader(body);
    const Json *status = reader.find("status");
    // The type is tested before get<bool>(), which throws for anything but a boolean, so a status
    // of 1 or "true" gives an empty list.
    if (!status || !status->is_boolean() || !status->get<bool>())
        return {};
    const Json *servers = reader.find("servers");
    if (!servers)
        return {};
    return readRecordList<Server>(*servers, "servers");
}

namespace {

struct ParsedList {
    std::vector<Server> servers;
    std::exception_ptr failure;
};

} // namespace

QCoro::Task<std::vector<Server>> parseServerListOffThread(Json body)
{
    // Handed back through a pointer: an awaited future gives a copy of its result.
    const std::shared_ptr<ParsedList> parsed = co_await QtConcurrent::run([](Json text) {
        auto result = std::make_shared<ParsedList>();
        try {
            result->servers = parseServerList(text);
        } catch (...) {
            // Carried over by hand because Qt would replace an exception that is not a QException
            // with QUnhandledException.
            result->failure = std::current_exception();
        }
        return result;
    }, std::move(body));
    if (parsed->failure)
        std::rethrow_exception(parsed->failure);
    co_return std::move(parsed->servers);
}

} // namespace duvuzero
