/*
 * Serves the embedded web page to an ordinary browser and carries the traffic between page and
 * native code over HTTP. An accept thread hands each connection to a detached thread, which reads
 * one request, answers it and closes. Scripts go through a LoopbackChannel: evaluate queues them,
 * the page's poll takes them, and the page posts each result back to be matched by id. Results and
 * page events are passed on to the message thread, while polls and host requests are answered on
 * the connection's thread. The channels must outlive the server.
 */
#include "PageServer.h"

#include "editor/WebResources.h"

namespace Brennick::BridgeHost
{
namespace
{
constexpr int maxRequestBytes = 4 * 1024 * 1024;
// A poll with nothing queued is held this long and then answered with an empty array, after which
// the page asks again. It also bounds how long an idle poll can keep the destructor waiting.
constexpr auto pollWait = std::chrono::milliseconds (500);

/** The browser's half: the framework's page object, with emitEvent posted to the server and scripts polled from it. */
const char* const shimTemplate = R"js(
(function () {
  var end = new URLSearchParams(location.search).get("end") || "0";
  var listeners = new Map();
  function post(message) {
    return fetch("/__page/" + end + "/send", { method: "POST", body: JSON.stringify(message) });
  }
  window.__JUCE__ = {
    initialisationData: { __juce__functions: NATIVES, __juce__platform: ["linux"] },
    backend: {
      addEventListener: function (id, fn) {
        if (!listeners.has(id)) listeners.set(id, new Set());
        listeners.get(id).add(fn);
        return [id, fn];
      },
      removeEventListener: function (token) {
        var set = listeners.get(token[0]);
        if (set) set.delete(token[1]);
      },
      emitEvent: function (id, payload) {
        post({ type: "event", id: id, payload: payload });
      },
      emitByBackend: function (id, text) {
        var payload = JSON.parse(text);
        (listeners.get(id) || new Set()).forEach(function (fn) { fn(payload); });
      },
    },
  };
  function poll() {
    fetch("/__page/" + end + "/poll")
      .then(function (r) { return r.json(); })
      .then(function (scripts) {
        scripts.forEach(function (s) {
          var ok = true, error = "";
          try { (0, eval)(s.script); } catch (e) { ok = false; error = String(e); }
          post({ type: "result", id: s.id, ok: ok, error: error });
        });
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 0); });
  }
  // What the editor's start-up script does in its view.
  document.addEventListener("contextmenu", function (event) { event.preventDefault(); }, true);
  window.addEventListener("load", function () {
    window.__JUCE__.backend.emitEvent("brnnckPageLoaded", window.location.href);
  });
  poll();
})();
)js";

juce::String statusLine (int code)
{
    switch (code)
    {
    case 200:
        return "HTTP/1.1 200 OK";
    case 400:
        return "HTTP/1.1 400 Bad Request";
    default:
        return "HTTP/1.1 404 Not Found";
    }
}

void respond (juce::StreamingSocket& socket, int code, const juce::String& type, const void* data, size_t size)
{
    const auto head = statusLine (code) + "\r\nContent-Type: " + type + "\r\nContent-Length: " + juce::String (size) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket.write (head.toRawUTF8(), static_cast<int> (head.getNumBytesAsUTF8()));
    if (size > 0)
        socket.write (data, static_cast<int> (size));
}

// The length is that of the UTF-8 form, not the character count: "é" is one character but two
// bytes, and too small a length would cut the text off in the browser.
void respondText (juce::StreamingSocket& socket, int code, const juce::String& type, const juce::String& text)
{
    respond (socket, code, type, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Splits before it unescapes, so an escaped "&" or "=" inside a value survives. "/x?a=1&b=c%26d&e"
// gives a as "1", b as "c&d" and e as an empty string; a target without "?" gives no pairs.
juce::StringPairArray queryOf (const juce::String& target)
{
    juce::StringPairArray query;
    for (const auto& pair : juce::StringArray::fromTokens (target.fromFirstOccurrenceOf ("?", false, false), "&", ""))
        if (pair.isNotEmpty())
            query.set (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                       juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    return query;
}

struct Request
{
    juce::String method, path, body;
};

// Returns nothing on a timeout, a closed connection or an oversized request, and serve then drops
// the connection without an answer. The five seconds apply to each wait for data, not to the whole
// request.
std::optional<Request> readRequest (juce::StreamingSocket& socket)
{
    juce::MemoryBlock received;
    char buffer[8192];
    int headerEnd = -1;
    while (headerEnd < 0)
    {
        if (socket.waitUntilReady (true, 5000) != 1)
            return std::nullopt;
        const auto got = socket.read (buffer, sizeof (buffer), false);
        if (got <= 0 || received.getSize() + static_cast<size_t> (got) > maxRequestBytes)
            return std::nullopt;
        received.append (buffer, static_cast<size_t> (got));
        headerEnd = received.toString().indexOf ("\r\n\r\n");
    }
    const auto text = received.toString();
    const auto head = text.substring (0, headerEnd);
    Request request;
    request.method = head.upToFirstOccurrenceOf (" ", false, false);
    request.path = head.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // Stays 0 when no header gives a length, so a plain GET is complete as soon as its headers
    // are.
    int length = 0;
    for (const auto& line : juce::StringArray::fromLines (head))
        if (line.startsWithIgnoreCase ("content-length:"))
            length = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
    if (length < 0 || length > maxRequestBytes)
        return std::nullopt;
    // The read that finished the headers may already hold some or all of the body, so that part is
    // kept and only the rest is awaited.
    auto body = received.toString().fromFirstOccurrenceOf ("\r\n\r\n", false, false);
    while (static_cast<int> (body.getNumBytesAsUTF8()) < length)
    {
        if (socket.waitUntilReady (true, 5000) != 1)
            return std::nullopt;
        const auto got = socket.read (buffer, sizeof (buffer), false);
        if (got <= 0)
            return std::nullopt;
        body += juce::String::fromUTF8 (buffer, got);
    }
    request.body = body;
    return request;
}
}

void LoopbackChannel::evaluate (const juce::String& script, EvaluationResult onResult)
{
    {
        // The callback is registered under the same lock that queues the script, so a result can't
        // arrive before there is an entry for it.
        const std::lock_guard lock (mutex);
        const auto id = nextId++;
        queued.emplace_back (id, script);
        waiting[id] = std::move (onResult);
    }
    arrived.notify_all();
}

// Empties the queue in one go, in the order of the evaluate calls, while the callbacks stay in
// waiting until deliverResult gets their ids. A script queued before the call makes it return at
// once.
juce::String LoopbackChannel::takeScripts (std::chrono::milliseconds wait)
{
    std::unique_lock lock (mutex);
    arrived.wait_for (lock, wait, [this] { return ! queued.empty(); });
    juce::Array<juce::var> scripts;
    for (const auto& [id, script] : queued)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", id);
        entry->setProperty ("script", script);
        scripts.add (juce::var (entry));
    }
    queued.clear();
    return juce::JSON::toString (scripts, true);
}

// An unknown id, or a second result for the same one, is ignored, so each callback runs at most
// once. It is moved out and run with the mutex released, because it may call evaluate, which takes
// the same mutex and would otherwise deadlock.
void LoopbackChannel::deliverResult (int id, bool success, const juce::String& error)
{
    EvaluationResult result;
    {
        const std::lock_guard lock (mutex);
        const auto entry = waiting.find (id);
        if (entry == waiting.end())
            return;
        result = std::move (entry->second);
        waiting.erase (entry);
    }
    if (result != nullptr)
        result (success, error);
}

// The event handler is called without a check and must be set; the host handler may be empty.
PageServer::PageServer (LoopbackChannel& end0, LoopbackChannel& end1, juce::StringArray nativeNames,
                        EventHandler handler, HostHandler hostHandler)
    : channels{&end0, &end1}
    , natives (std::move (nativeNames))
    , onEvent (std::move (handler))
    , onHostRequest (std::move (hostHandler))
{
}

PageServer::~PageServer()
{
    // The flag is set before the listener closes, so when the accept thread wakes with no socket,
    // its loop ends. After the join no new connection can be counted, and the wait below then
    // covers the connection threads, which still use this object.
    stopping = true;
    listener.close();
    if (acceptThread.joinable())
        acceptThread.join();
    while (openConnections.load() > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
}

// Call it once: a second call would assign over a running std::thread, which ends the program. The
// bound port is read before the thread starts, so port() gives the real number even after asking
// for 0.
bool PageServer::start (int port)
{
    if (! listener.createListener (port, "127.0.0.1"))
        return false;
    listeningPort = listener.getBoundPort();
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void PageServer::acceptLoop()
{
    while (! stopping)
    {
        std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket == nullptr)
            continue;
        // Counted here and not in the new thread, so the destructor cannot see zero between the
        // accept and the thread's first step.
        ++openConnections;
        std::thread (
            [this, connection = std::move (socket)]() mutable
            {
                serve (std::move (connection));
                --openConnections;
            })
            .detach();
    }
}

LoopbackChannel* PageServer::channelFor (int end)
{
    return end == 0 || end == 1 ? channels[end] : nullptr;
}

juce::String PageServer::pageShim() const
{
    juce::Array<juce::var> names;
    for (const auto& name : natives)
        names.add (name);
    return juce::String (shimTemplate).replace ("NATIVES", juce::JSON::toString (names, true));
}

void PageServer::serve (std::unique_ptr<juce::StreamingSocket> socket)
{
    const auto request = readRequest (*socket);
    if (! request.has_value())
        return;
    const auto path = request->path;
    if (path.startsWith ("/__page/juce.js"))
    {
        respondText (*socket, 200, "text/javascript; charset=utf-8", pageShim());
        return;
    }
    if (path.startsWith ("/__host/"))
    {
        const auto target = path.fromFirstOccurrenceOf ("/__host/", false, false);
        // Runs on this connection's thread, possibly alongside other requests, so the handler has
        // to do its own locking or pass work to the message thread.
        const auto answer = onHostRequest != nullptr
                                ? onHostRequest (target.upToFirstOccurrenceOf ("?", false, false), queryOf (target))
                                : std::nullopt;
        if (answer.has_value())
            respondText (*socket, 200, "application/json", *answer);
        else
            respondText (*socket, 404, "text/plain", "no such host request");
        return;
    }
    if (path.startsWith ("/__page/"))
    {
        const auto rest = path.fromFirstOccurrenceOf ("/__page/", false, false);
        auto* channel = channelFor (rest.upToFirstOccurrenceOf ("/", false, false).getIntValue());
        const auto end = rest.upToFirstOccurrenceOf ("/", false, false).getIntValue();
        if (channel == nullptr)
        {
            respondText (*socket, 404, "text/plain", "no such page");
            return;
        }
        if (rest.endsWith ("/poll"))
        {
            respondText (*socket, 200, "application/json", channel->takeScripts (pollWait));
            return;
        }
        if (rest.endsWith ("/send") && request->method == "POST")
        {
            const auto message = juce::JSON::parse (request->body);
            if (! message.isObject())
            {
                respondText (*socket, 400, "text/plain", "not a message");
                return;
            }
            // The "{}" below goes out without waiting for this call, so it says only that the
            // message was parsed. Anything whose type is not "result" counts as an event.
            juce::MessageManager::callAsync (
                [this, channel, end, message]
                {
                    if (message["type"] == juce::var ("result"))
                        channel->deliverResult (static_cast<int> (message["id"]), static_cast<bool> (message["ok"]),
                                                message["error"].toString());
                    else
                        onEvent (end, message["id"].toString(), message["payload"]);
                });
            respondText (*socket, 200, "application/json", "{}");
            return;
        }
        respondText (*socket, 404, "text/plain", "no such call");
        return;
    }
    const auto resource = UI::WebResources::getResource (path);
    if (! resource.has_value())
    {
        respondText (*socket, 404, "text/plain", "not found");
        return;
    }
    if (resource->mimeType.startsWith ("text/html"))
    {
        // The protocol script goes first, as the framework's own does in its view.
        const auto page = juce::String::fromUTF8 (reinterpret_cast<const char*> (resource->data.data()),
                                                  static_cast<int> (resource->data.size()));
        // The match is on the literal text, so a page whose head tag has attributes would be
        // served without the script.
        const auto withShim =
            page.replaceFirstOccurrenceOf ("<head>", "<head>\r\n<script src=\"/__page/juce.js\"></script>");
        respondText (*socket, 200, resource->mimeType, withShim);
        return;
    }
    respond (*socket, 200, resource->mimeType, resource->data.data(), resource->data.size());
}

}
