/*
 * Answers a panel's parent requests from a list of declared parameters. keep and reading fill the
 * list in order, and answer then tests the reserved names first and looks up the rest with find. A
 * non-empty read function is what marks an entry as a reading.
 */
#include "vesk_parent_parameters.h"

#include <utility>

#include "vesk_stringlist.h"

namespace {

vesk_string textOf(vesk_text_view text) { return vesk_string(text.data(), text.length()); }

}  // namespace

vesk_parent_parameters& vesk_parent_parameters::keep(vesk_text_view name, vesk_text_view initial) {
  parameters_.push_back(parameter{textOf(name), textOf(initial), nullptr});
  return *this;
}

vesk_parent_parameters& vesk_parent_parameters::reading(vesk_text_view name,
                                                        std::function<vesk_string()> read) {
  parameters_.push_back(parameter{textOf(name), vesk_string(), std::move(read)});
  return *this;
}

// A linear search, so the first of two entries with the same name wins. The pointer lasts until
// the next keep or reading, which may move the vector's elements.
const vesk_parent_parameters::parameter* vesk_parent_parameters::find(vesk_text_view name) const {
  for (const parameter& p : parameters_)
    if (vesk_text_view(p.name) == name) return &p;
  return nullptr;
}

vesk_parent_parameters::parameter* vesk_parent_parameters::find(vesk_text_view name) {
  return const_cast<parameter*>(static_cast<const vesk_parent_parameters*>(this)->find(name));
}

vesk_string vesk_parent_parameters::value(vesk_text_view name) const {
  const parameter* p = find(name);
  return p && !p->read ? p->value : vesk_string();
}

vesk_string vesk_parent_parameters::answer(const vesk_parent_notice& notice) {
  const vesk_text_view name = notice.nameText();
  if (name == "return") {
    const vesk_text_view what = notice.valueText();
    if (what == "all") {
      vesk_stringlist all;
      for (const parameter& p : parameters_)
        if (!p.read) all << p.name + "=" + p.value;
      return all.toString('\n');
    }
    const parameter* p = find(what);
    // "all" was taken above, so a parameter of that name cannot be read alone.
    if (!p) return vesk_string();
    return p->name + "=" + (p->read ? p->read() : p->value);
  }
  if (name == "_commands") {
    vesk_stringlist commands;
    for (const parameter& p : parameters_)
      if (!p.read) commands << p.name + "=[value]";
    return commands.toString('\n');
  }
  if (name == "_events") return "notify=*";
  parameter* p = find(name);
  // A bare "NAME" has an empty value and so empties the parameter; readings and unknown names are
  // left alone.
  if (p && !p->read) p->value = textOf(notice.valueText());
  return vesk_string();
}
