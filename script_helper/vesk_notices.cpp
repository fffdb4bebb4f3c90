/*
 * Copies the texts of a press record or a parsed parent request into strings of their own.
 */
#include "vesk_notices.h"

vesk_string vesk_button_notice::panel() const { return vesk_string(record->panel); }

vesk_string vesk_button_notice::control() const { return vesk_string(record->control); }

vesk_string vesk_button_notice::messageHead() const {
  // A press may carry no message, so record->message is tested before its head is read.
  return vesk_string(record->message ? record->message->head : nullptr);
}

vesk_string vesk_button_notice::messageValue() const {
  return vesk_string(record->message ? record->message->value : nullptr);
}

vesk_string vesk_parent_notice::name() const { return vesk_string(message->head); }

vesk_string vesk_parent_notice::value() const { return vesk_string(message->value); }
