#pragma once

#include <functional>
#include <vector>

#include "vesk_notices.h"
#include "vesk_string.h"
#include "vesk_text_view.h"

// The parent requests of a panel, answered from parameters it declares once,
// by the convention the host keeps (see onParentRequest in
// vesk_script_helper.h):
//   "return=all"   every kept parameter, "NAME=VALUE" each, joined by line
//                  feeds, in the order declared;
//   "return=NAME"  "NAME=VALUE" for a kept parameter or a reading;
//   "NAME=VALUE"   a kept parameter takes VALUE, whatever text it is;
//   "_commands"    "NAME=[value]" for each kept parameter;
//   "_events"      "notify=*": a panel on the bridge takes every notice;
//   anything else  empty, and nothing changes.
// A panel that opts in holds one and answers with it:
//   vesk_string onParentRequest(const vesk_parent_notice& n) override {
//     return parameters.answer(n);
//   }
// A name is a request's head: it holds no '.', '=', ',' or line feed, and is
// none of "return", "_commands" and "_events".
class vesk_parent_parameters {
 public:
  // A parameter the host sets and reads back; it starts as initial.
  vesk_parent_parameters& keep(vesk_text_view name, vesk_text_view initial = "");
  // A value of the panel's own that the host may read ("return=NAME") and
  // never set; read is called for each such request. Not listed by
  // "return=all" nor "_commands", which name what the host may set.
  vesk_parent_parameters& reading(vesk_text_view name, std::function<vesk_string()> read);

  // The reply to the request; empty for none.
  vesk_string answer(const vesk_parent_notice& notice);

  // A kept parameter's value as last set; empty for a name not kept.
  vesk_string value(vesk_text_view name) const;

 private:
  struct parameter {
    vesk_string name;
    vesk_string value;
    std::function<vesk_string()> read;  // set for a reading only
  };
  const parameter* find(vesk_text_view name) const;
  parameter* find(vesk_text_view name);

  std::vector<parameter> parameters_;
};
