#pragma once

// The command language: the texts a plug-in passes to
// vesk_client_host::command with vesk_command_run, and the replies it takes
// from them. Both ends build and read commands from this header alone.
//
// Form. A command is a NUL-terminated 8-bit text: a verb of two capital
// letters, then each argument after one blank (vesk_command_blank), nothing
// after the last. Quoted arguments stand between single quotes
// (vesk_command_quote) and are taken exactly as they are: nothing inside is
// escaped, quoted or trimmed. So a quote may stand inside an argument, and
// the host ends an argument at the first quote that is followed by the end of
// the text or by a blank and the next argument's opening quote; an argument
// that itself holds a quote, a blank and a quote cannot be told from two.
// A plug-in therefore sends no such ids. Numbers ("ET") are plain signed
// 32-bit decimals, not quoted. "AS" has no argument.
//
// Replies. The result of command is a NUL-terminated text owned by the host,
// or null. What the plug-in takes from it, and whether it hands it back, is
// given per verb below and in vesk_command_forms: a reply that is handed back
// is copied at once and passed back with vesk_command_release_reply exactly
// once, before the plug-in's call that got it returns; any other reply is
// never handed back, so the host returns one that needs no freeing (a static
// text, or null).
//
// When. Only from inside a call the host made into the plug-in (the factory,
// callback, the destructor), on that call's thread [host-thread]. The
// arguments of each verb below are in the order the text carries them.

inline constexpr char vesk_command_blank = ' ';
inline constexpr char vesk_command_quote = '\'';
// Between a property's name and its value: in the argument of "TP" and in
// the reply of "TG".
inline constexpr char vesk_command_assign = '=';
// Between the control ids of an "XI" reply.
inline constexpr char vesk_command_list_separator = ',';

// "PS 'panel' 'location'" or "PS 'panel' 'location' 'extra'": load the
// panel file at location (a path the host can open; the plug-in forms it as
// its panel directory, "/", the file name) and show it under the id panel,
// the id every later command and every button record of it names. extra is
// passed on to the host, which may ignore it.
// Reply: not null when the panel was loaded, null when it could not be (no
// such file, a file the host cannot read). Only null or not is looked at;
// never handed back.
inline constexpr char vesk_verb_panel_show[] = "PS";

// "TP 'property=value' 'panel' 'control'": set property of control on panel
// to value. The first argument is one quoted text: the property's name up
// to the first '=', the value after it (a value may hold '=' itself). A
// control's look is its property "statesheet", a style name.
// Reply: ignored, never handed back.
inline constexpr char vesk_verb_text_put[] = "TP";

// "TG 'panel' 'control' 'property'": read property of control on panel.
// Reply: "property=value", the property's name as asked, '=', its value; for
// property "all", a text of the host's choosing, taken whole. Null when the
// host cannot read it (no such panel or control): the plug-in reads the empty
// text. Handed back.
inline constexpr char vesk_verb_text_get[] = "TG";

// "CE 'panel' 'control'", "CD 'panel' 'control'": enable or disable control
// on panel. The host passes no press of a disabled control to the plug-in.
// Reply: ignored, never handed back.
inline constexpr char vesk_verb_control_enable[] = "CE";
inline constexpr char vesk_verb_control_disable[] = "CD";

// "ET id interval": start timer id (or start it again), so that the host
// calls callback with vesk_kind_timer and id once every interval, in the
// host's unit (milliseconds in the emulator), until the timer is stopped.
// interval is greater than 0; a plug-in asked for 0 sends the stop instead.
// "ET id": stop timer id; no tick of it comes after this command returns.
// Reply: ignored, never handed back.
inline constexpr char vesk_verb_timer[] = "ET";

// "XI 'panel' 'prefix'": list the ids of panel's controls that start with
// prefix.
// Reply: the ids in the host's order, joined by ','; an empty text when no
// id matches. Null when the host cannot list them (no such panel): the
// plug-in reads an empty list. Handed back.
inline constexpr char vesk_verb_control_ids[] = "XI";

// "AS": the shutdown notice. The script object is being deleted: sent once,
// from its destructor, after the panel's own fields are released and before
// its panel directory is; nothing is sent after it. The host object must
// still be valid (vesk_factory.h), and the host makes no further call into
// this object.
// Reply: ignored, never handed back.
inline constexpr char vesk_verb_shutdown[] = "AS";

// How a verb's arguments are written.
enum class vesk_argument_form : unsigned char {
  quoted,   // each one a blank and a quoted text
  numbers,  // each one a blank and a signed decimal
  none,     // the verb alone
};

// What the plug-in takes from a verb's reply.
enum class vesk_reply_use : unsigned char {
  ignored,  // nothing; never handed back
  success,  // only whether it is null; never handed back
  text,     // the text, copied at once; handed back
};

struct vesk_command_form {
  const char* verb;
  vesk_argument_form arguments;
  int fewestArguments;
  int mostArguments;
  vesk_reply_use reply;
};

// Every verb of the language; a host reports any other verb as unknown.
inline constexpr vesk_command_form vesk_command_forms[] = {
    {vesk_verb_panel_show, vesk_argument_form::quoted, 2, 3, vesk_reply_use::success},
    {vesk_verb_text_put, vesk_argument_form::quoted, 3, 3, vesk_reply_use::ignored},
    {vesk_verb_text_get, vesk_argument_form::quoted, 3, 3, vesk_reply_use::text},
    {vesk_verb_control_enable, vesk_argument_form::quoted, 2, 2, vesk_reply_use::ignored},
    {vesk_verb_control_disable, vesk_argument_form::quoted, 2, 2, vesk_reply_use::ignored},
    {vesk_verb_timer, vesk_argument_form::numbers, 1, 2, vesk_reply_use::ignored},
    {vesk_verb_control_ids, vesk_argument_form::quoted, 2, 2, vesk_reply_use::text},
    {vesk_verb_shutdown, vesk_argument_form::none, 0, 0, vesk_reply_use::ignored},
};
