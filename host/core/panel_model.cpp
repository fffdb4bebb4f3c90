/*
 * Holds the panels and their controls and looks them up by linear search, in the order they were
 * added. The lookups return pointers into the stored data, null when nothing matches, so a caller
 * can change a control in place.
 */
#include "panel_model.h"

namespace vesk_host {

// Null means the property is absent, which differs from one set to an empty value.
const std::string* control::property(std::string_view name) const {
  for (const auto& [key, value] : properties)
    if (key == name) return &value;
  return nullptr;
}

void control::setProperty(std::string_view name, std::string_view value) {
  for (auto& [key, current] : properties) {
    if (key == name) {
      current = value;
      return;
    }
  }
  properties.emplace_back(name, value);
}

// With the value "1" and the pair 1:On this gives "On"; a value without a name is shown raw. If a
// value is named twice, the first name wins.
std::string control::shownValue() const {
  const std::string* value = property("value");
  if (!value) return "";
  for (const auto& [raw, name] : layout.valueNames)
    if (raw == *value) return name;
  return *value;
}

bool operator==(const control_layout& a, const control_layout& b) {
  return a.row == b.row && a.column == b.column && a.owner == b.owner &&
         a.valueNames == b.valueNames;
}

bool operator==(const control& a, const control& b) {
  return a.id == b.id && a.kind == b.kind && a.label == b.label && a.enabled == b.enabled &&
         a.properties == b.properties && a.layout == b.layout;
}

control* panel::find(std::string_view controlId) {
  // A panel's ids share their beginnings ("CCU_1" to "CCU_10"): the length
  // and the last byte tell most apart before a whole comparison.
  if (controlId.empty()) {
    // back() on an empty view is undefined, so an empty id is looked up separately.
    for (control& c : controls)
      if (c.id.empty()) return &c;
    return nullptr;
  }
  const char last = controlId.back();
  for (control& c : controls)
    if (c.id.size() == controlId.size() && c.id.back() == last && c.id == controlId) return &c;
  return nullptr;
}

const control* panel::find(std::string_view controlId) const {
  // Casting const away is sound because the other overload only reads, and the result becomes
  // const again.
  return const_cast<panel*>(this)->find(controlId);
}

std::vector<std::string> panel::idsStartingWith(std::string_view prefix) const {
  std::vector<std::string> ids;
  for (const control& c : controls)
    if (std::string_view(c.id).substr(0, prefix.size()) == prefix) ids.push_back(c.id);
  return ids;
}

bool operator==(const panel& a, const panel& b) {
  return a.id == b.id && a.source == b.source && a.controls == b.controls;
}

panel* panel_set::find(std::string_view panelId) {
  for (panel& p : panels_)
    if (p.id == panelId) return &p;
  return nullptr;
}

const panel* panel_set::find(std::string_view panelId) const {
  return const_cast<panel_set*>(this)->find(panelId);
}

void panel_set::put(panel loaded) {
  // A panel with the same id is replaced where it stands, keeping its position. The id must be set
  // beforehand, as the parser leaves it empty.
  if (panel* existing = find(loaded.id)) {
    *existing = std::move(loaded);
    return;
  }
  panels_.push_back(std::move(loaded));
}

}  // namespace vesk_host
