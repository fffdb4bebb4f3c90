// Parent requests (callback kind 3): the host sets myParam and instance,
// reads myParam back and asks for the panel's events and commands.
#include "Quenlor.h"

namespace {

// What both answered "return" forms reply: the name, "=", and myParam.
vesk_string myParamReply(const vesk_string& myParam) {
  vesk_string reply("myParam=");
  reply += myParam;
  return reply;
}

}  // namespace

// Three replies are lists of one entry joined with line feeds, which is that
// entry as it stands, so the entry is returned without making the list.
vesk_string Quenlor::onParentRequest(const vesk_parent_notice& notice) {
  const vesk_text_view name = notice.nameText();
  const vesk_text_view value = notice.valueText();
  if (name == "return") {
    if (value == "all" || value == "myParam") return myParamReply(myParam);
    return vesk_string();
  }
  // Assigned from the raw text, so a long value reuses the field's buffer.
  if (name == "instance" && value != instance) {
    instance = value.data();
    return vesk_string();
  }
  if (name == "myParam") {
    myParam = value.data();
    return vesk_string();
  }
  if (name == "_events") return "notify=*";
  if (name == "_commands") return "myParam=[value]";
  return vesk_string();
}
