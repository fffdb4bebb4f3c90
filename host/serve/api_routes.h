#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string>

#include "plugin_owner.h"

namespace vesk_host {

using http_request = boost::beast::http::request<boost::beast::http::string_body>;
using http_response = boost::beast::http::response<boost::beast::http::string_body>;

// A JSON answer with the headers every answer of ours carries.
http_response jsonResponse(const api_result& result, unsigned version, bool keepAlive);
http_response errorResponse(int status, const std::string& message, unsigned version,
                            bool keepAlive);

// The path without its query, percent-decoded; empty when it does not decode.
std::string requestPath(const std::string& target);
// One query parameter, percent-decoded, or none.
std::optional<std::string> queryParameter(const std::string& target, const std::string& name);

bool isPagePath(const std::string& path);

// The page's files and the API: answers a request that passed the access
// check. reply may be called later, on the owner's thread; the plug-in is
// reached only through owner.post, so routing never waits for it.
void route(const http_request& request, plugin_owner& owner,
           std::function<void(http_response)> reply);

}  // namespace vesk_host
