#pragma once

#include "vesk_button_record.h"
#include "vesk_parsed_message.h"
#include "vesk_string.h"
#include "vesk_text_view.h"

// The one-field notices handed to a panel's event operations. Each is made
// for one call and valid during it only; the texts its accessors return are
// copies that outlive it. The ...Text() accessors return views instead, for
// work done within the call: they cost no copy, are empty where the copy
// would be, and end in a NUL, so data() is a raw text.

// A button press. A host that leaves panel, control or message null gets
// empty texts back rather than a crash.
class vesk_button_notice {
 public:
  explicit vesk_button_notice(const vesk_button_record* record) noexcept : record(record) {}
  vesk_string panel() const;
  vesk_string control() const;
  vesk_string messageHead() const;
  vesk_string messageValue() const;

  vesk_text_view panelText() const noexcept { return record->panel; }
  vesk_text_view controlText() const noexcept { return record->control; }
  vesk_text_view messageHeadText() const noexcept {
    return record->message ? record->message->head : nullptr;
  }
  vesk_text_view messageValueText() const noexcept {
    return record->message ? record->message->value : nullptr;
  }

  const vesk_button_record* record;
};

// A parent request, parsed by the dispatcher.
class vesk_parent_notice {
 public:
  explicit vesk_parent_notice(const vesk_parsed_message* message) noexcept : message(message) {}
  vesk_string name() const;   // the head: text before the first '.' or '='
  vesk_string value() const;  // text after the first '='; empty without one

  vesk_text_view nameText() const noexcept { return message->head; }
  vesk_text_view valueText() const noexcept { return message->value; }

  const vesk_parsed_message* message;
};

// The host's data of callback kinds 1, 6 and 7, passed on unread.
class vesk_data_notice {
 public:
  explicit vesk_data_notice(void* data) noexcept : data(data) {}
  void* data;
};
