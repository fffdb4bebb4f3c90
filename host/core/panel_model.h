#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_host {

enum class control_kind { button, value };

// Where a front end draws a control and what its values mean. Optional: a
// panel file without it still loads, and its controls are drawn in file order.
struct control_layout {
  int row = 0;  // 1-based; 0 when the file gives no place
  int column = 0;
  std::string owner;  // a value control drawn with this button
  std::vector<std::pair<std::string, std::string>> valueNames;  // value, name

  bool placed() const { return row > 0 && column > 0; }
};

bool operator==(const control_layout& a, const control_layout& b);

// One control of a loaded panel. Properties keep the order in which they were
// first set (file order, then the plug-in's), which is the order "TG ... 'all'"
// reports them in.
struct control {
  std::string id;
  control_kind kind = control_kind::button;
  std::string label;
  bool enabled = true;
  std::vector<std::pair<std::string, std::string>> properties;
  control_layout layout;

  // Null when the property was never set.
  const std::string* property(std::string_view name) const;
  void setProperty(std::string_view name, std::string_view value);
  // The look a style property gives the control: "statesheet".
  const std::string* style() const { return property(styleProperty); }
  // The name the layout gives the value of property "value", or the value itself.
  std::string shownValue() const;

  static constexpr std::string_view styleProperty = "statesheet";
};

bool operator==(const control& a, const control& b);

// A panel as the plug-in loaded it with "PS": its id, the file it came from
// and its controls in file order.
struct panel {
  std::string id;
  std::string source;
  std::vector<control> controls;

  control* find(std::string_view controlId);
  const control* find(std::string_view controlId) const;
  // Ids that start with the prefix, in file order; every id for an empty one.
  std::vector<std::string> idsStartingWith(std::string_view prefix) const;
};

bool operator==(const panel& a, const panel& b);

// Every panel loaded so far, in the order of their first load. Loading an id
// again replaces that panel's contents in place.
class panel_set {
 public:
  panel* find(std::string_view panelId);
  const panel* find(std::string_view panelId) const;
  void put(panel loaded);
  const std::vector<panel>& all() const { return panels_; }
  bool empty() const { return panels_.empty(); }

 private:
  std::vector<panel> panels_;
};

}  // namespace vesk_host
