// Parent requests (callback kind 3): the host sets myParam and instance,
// reads myParam back and asks for the panel's events and commands.
#include "Quenlor.h"

namespace {

vesk_string joinedOne(const vesk_string& entry) {
  vesk_stringlist list;
  list << entry;
  return list.toString('\n');
}

}  // namespace

vesk_string Quenlor::onParentRequest(const vesk_parent_notice& notice) {
  const vesk_string name = notice.name();
  const vesk_string value = notice.value();
  if (name == "return") {
    if (value == "all") return joinedOne(vesk_string("myParam=%1").arg(myParam));
    if (value == "myParam") return vesk_string("%1=%2").arg(value).arg(myParam);
    return vesk_string();
  }
  if (name == "instance" && value != instance) {
    instance = value;
    return vesk_string();
  }
  if (name == "myParam") {
    myParam = value;
    return vesk_string();
  }
  if (name == "_events") return joinedOne("notify=*");
  if (name == "_commands") return joinedOne("myParam=[value]");
  return vesk_string();
}
