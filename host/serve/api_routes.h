#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string>

#include "plugin_owner.h"

namespace vesk_host {

using http_request = boost::beast::http::request<boost::beast::http::string_body>;
using http_response = boost::beast::http::response<boost::beast::http::string_body>;

// The status an outcome of the owner's is answered with.
int httpStatus(api_result::outcome what);

// A JSON answer with the headers every answer of ours carries.
http_response jsonResponse(const api_result& result, unsigned version, bool keepAlive);
// A body that is JSON text already.
http_response jsonTextResponse(int status, std::string body, unsigned version, bool keepAlive);
http_response jsonResponse(int status, const nlohmann::json& body, unsigned version,
                           bool keepAlive);
http_response errorResponse(int status, const std::string& message, unsigned version,
                            bool keepAlive);
// The header an event stream starts with, and the answer to a HEAD of it.
http_response eventStreamHead(unsigned version);

// The path without its query, percent-decoded; empty when it does not decode.
std::string requestPath(const std::string& target);
// One query parameter, percent-decoded, or none.
std::optional<std::string> queryParameter(const std::string& target, const std::string& name);

bool isPagePath(const std::string& path);

// How a request is answered: with an answer, which may come later on the
// owner's thread, or, for /events, by the connection turning into the page's
// event stream.
struct responder {
  std::function<void(http_response)> answer;
  std::function<void()> stream;
  // Runs work off the I/O thread: for answers too big to make there, and
  // request bodies too big to read there.
  std::function<void(std::function<void()>)> aside;
};

// The page's files, the event stream and the API: answers a request that
// passed the access check. The plug-in is reached only through owner.post,
// so routing never waits for it.
void route(http_request request, plugin_owner& owner, responder respond);

}  // namespace vesk_host
