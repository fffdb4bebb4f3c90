#include "vesk_script_helper.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "vesk_parsed_message.h"

const char vesk_script_helper::signature[] =
    "VESK_SIG,name=vesk_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,"
    "author=the vesk bridge maintainers";

vesk_script_helper::vesk_script_helper(vesk_client_host* host, const char* path)
    : host(host), alarmHandling(false) {
  hostPath = path;
}

vesk_script_helper::~vesk_script_helper() { sendShutdownNotice(); }

void vesk_script_helper::onKind7(const vesk_data_notice&) {}

void vesk_script_helper::onKind6(const vesk_data_notice&) {}

char* vesk_script_helper::callback(void* data, int kind) {
  switch (kind) {
    case vesk_kind_host_notice_1:
      onKind1(vesk_data_notice(data));
      return nullptr;
    case vesk_kind_button: {
      // A press without a record carries nothing to act on.
      if (!data) return nullptr;
      const vesk_button_notice notice(static_cast<const vesk_button_record*>(data));
      if (alarmHandling)
        routeAlarmPress(notice);
      else
        onButton(notice);
      return nullptr;
    }
    case vesk_kind_parent_request:
      return parentReply(static_cast<const char*>(data));
    case vesk_kind_timer:
      // The id travels in the data word itself.
      onTimer(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
      return nullptr;
    case vesk_kind_release_reply:
      delete[] static_cast<char*>(data);
      return nullptr;
    case vesk_kind_host_notice_6:
      onKind6(vesk_data_notice(data));
      return nullptr;
    case vesk_kind_host_notice_7:
      onKind7(vesk_data_notice(data));
      return nullptr;
    default:
      return nullptr;
  }
}

char* vesk_script_helper::parentReply(const char* request) {
  const char* const text = request ? request : "";
  const char* const equals = std::strchr(text, '=');
  // Only the head and the parts need terminators written into a copy, which
  // fits on the stack for any usual request; the value is the request's own
  // tail, terminated already, and is read where it lies.
  const std::size_t headLength =
      equals ? static_cast<std::size_t>(equals - text) : std::strlen(text);
  char local[256];
  std::unique_ptr<char[]> longHead;
  char* copy = local;
  if (headLength >= sizeof local) {
    longHead.reset(new char[headLength + 1]);
    copy = longHead.get();
  }
  std::memcpy(copy, text, headLength);
  copy[headLength] = '\0';
  vesk_parsed_message message(nullptr);
  message.parseInPlace(copy);
  if (!equals) return replyBuffer(onParentRequest(vesk_parent_notice(&message)));
  if (message.partCount == vesk_parsed_message::maxParts) {
    // The parse splits no further after the last part, which then runs on
    // through the "=": only a parse of the whole text gives that.
    const vesk_parsed_message whole(text);
    return replyBuffer(onParentRequest(vesk_parent_notice(&whole)));
  }
  message.hasValue = true;
  message.value = equals + 1;
  return replyBuffer(onParentRequest(vesk_parent_notice(&message)));
}

char* vesk_script_helper::replyBuffer(const vesk_string& reply) {
  if (reply.length() == 0) return nullptr;
  // Freed by kind 5 with the matching delete[].
  char* buffer = new char[reply.length() + 1];
  std::memcpy(buffer, reply.c_str(), reply.length() + 1);
  return buffer;
}

void vesk_script_helper::sendShutdownNotice() { send(vesk_verb_shutdown); }
