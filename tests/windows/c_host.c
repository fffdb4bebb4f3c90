/* A panel host as a program built with Microsoft's compiler sees Quenlor.dll:
 * no C++ here, only raw vtable entries called with __thiscall. It copies the
 * DLL into a folder of its own, loads it from there, drives one operator
 * interaction and a few parent requests, then deletes the object through
 * entry 0. Exit status 0 when every check holds. */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "ccu4_road.h"

/* __thiscall on plain functions is the point of this file; GCC's pedantic
 * mode remarks on it for every declaration. */
#pragma GCC diagnostic ignored "-Wattributes"

/* ---- the host object, as the plug-in calls it: entry 1 is command ---- */

struct host;
struct host_vtable {
  void(__thiscall* destructor)(struct host* self, unsigned int flags);
  char*(__thiscall* command)(struct host* self, const char* text, int kind);
};

enum { max_calls = 256, max_replies = 16 };

struct host {
  const struct host_vtable* vtable;
  HANDLE heap; /* replies come from here, so only this host can free them */
  char* calls[max_calls];
  int callCount;
  const char* tgReply; /* the reply to the next "TG", or null */
  char* outstanding[max_replies];
  int outstandingCount;
};

static int failures;

static void fail(const char* what) {
  ++failures;
  fprintf(stderr, "FAILED: %s\n", what);
}

static void check(int ok, const char* what) {
  if (!ok) fail(what);
}

static struct host theHost;

static void __thiscall hostDestructor(struct host* self, unsigned int flags) {
  (void)self;
  (void)flags;
  fail("the plug-in called the host's entry 0");
}

static void record(struct host* self, int kind, const char* text) {
  size_t n = strlen(text) + 3;
  char* line;
  if (self->callCount == max_calls) {
    fail("too many commands");
    return;
  }
  line = malloc(n);
  snprintf(line, n, "%d:%s", kind, text);
  self->calls[self->callCount++] = line;
}

static char* __thiscall hostCommand(struct host* self, const char* text, int kind) {
  int i;
  char* reply;
  /* A wrong calling convention shows first as a wrong this. */
  if (self != &theHost) {
    fail("command called with a wrong this pointer");
    return NULL;
  }
  if (!text) {
    fail("command with a null text");
    return NULL;
  }
  record(self, kind, text);
  if (kind == 5) {
    for (i = 0; i < self->outstandingCount; ++i) {
      if (self->outstanding[i] == text) {
        HeapFree(self->heap, 0, self->outstanding[i]);
        self->outstanding[i] = self->outstanding[--self->outstandingCount];
        return NULL;
      }
    }
    fail("kind 5 with a pointer this host did not hand out, or handed back twice");
    return NULL;
  }
  check(kind == 0, "command kind is neither 0 nor 5");
  if (strncmp(text, "PS ", 3) == 0) return (char*)"1"; /* never handed back */
  if (strncmp(text, "TG ", 3) != 0 || !self->tgReply) return NULL;
  if (self->outstandingCount == max_replies) {
    fail("too many replies out");
    return NULL;
  }
  reply = HeapAlloc(self->heap, 0, strlen(self->tgReply) + 1);
  strcpy(reply, self->tgReply);
  self->outstanding[self->outstandingCount++] = reply;
  return reply;
}

static const struct host_vtable hostVtable = {hostDestructor, hostCommand};

static void forgetCalls(void) {
  int i;
  for (i = 0; i < theHost.callCount; ++i) free(theHost.calls[i]);
  theHost.callCount = 0;
}

/* Compares the commands since the last call with the expected ones. */
static void expectCalls(const char* step, const char* const* expected, int count) {
  int i;
  int same = theHost.callCount == count;
  for (i = 0; same && i < count; ++i) same = strcmp(theHost.calls[i], expected[i]) == 0;
  if (!same) {
    fail(step);
    fprintf(stderr, "  expected:\n");
    for (i = 0; i < count; ++i) fprintf(stderr, "    %s\n", expected[i]);
    fprintf(stderr, "  got:\n");
    for (i = 0; i < theHost.callCount; ++i) fprintf(stderr, "    %s\n", theHost.calls[i]);
  }
  check(theHost.outstandingCount == 0, "a TG reply was not handed back before the call returned");
  forgetCalls();
}

/* ---- the script object, as the host holds it ---- */

struct script;
struct script_vtable {
  void*(__thiscall* deletingDestructor)(struct script* self, unsigned int flags);
  char*(__thiscall* callback)(struct script* self, void* data, int kind);
};
struct script {
  const struct script_vtable* vtable;
};
typedef struct script*(__cdecl* factory)(struct host* host, const char* path);

/* The host's record of a button press: one pointer-sized word per field. */
struct button_record {
  uintptr_t hostWord1;
  uintptr_t hostWord2;
  const char* panel;
  const char* control;
  void* message;
};

static void press(struct script* script, const char* control) {
  struct button_record record = {0x11, 0x22, "1", NULL, NULL};
  record.control = control;
  check(script->vtable->callback(script, &record, 2) == NULL, "kind 2 returned non-null");
}

/* ---- OutputDebugStringA, seen as a debugger would ---- */

static char debugText[512];
static int debugCount;

static LONG CALLBACK debuggerView(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  if (e->ExceptionCode == DBG_PRINTEXCEPTION_C && e->NumberParameters >= 2) {
    ++debugCount;
    lstrcpynA(debugText, (const char*)e->ExceptionInformation[1], sizeof debugText);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

/* ---- the road of one interaction (ccu4_road.h), and a reply for another name ---- */

/* clang-format off */
static const char* const mismatch[] = {
    "0:CD '1' 'CCU_1'",
    "0:CD '1' 'CCU_2'",
    "0:CD '1' 'CCU_3'",
    "0:CD '1' 'CCU_4'",
    "0:CD '1' 'CCU_5'",
    "0:CD '1' 'CCU_6'",
    "0:CD '1' 'CCU_7'",
    "0:CD '1' 'CCU_8'",
    "0:CD '1' 'CCU_9'",
    "0:CD '1' 'CCU_10'",
    "0:CE '1' 'CCU_2'",
    "0:TP 'statesheet=TQSourceSelected' '1' 'CCU_2'",
    "0:TG '1' '2' 'value'",
    "5:Value=1",
    "0:CE '1' 'Allocate_A'",
    "0:CE '1' 'Allocate_C'",
    "0:CE '1' 'Cancel'",
};
/* clang-format on */

#define EXPECT_CALLS(step, list) expectCalls(step, list, (int)(sizeof list / sizeof list[0]))

/* Parent request: the reply text, or null; a reply goes back with kind 5. */
static void request(struct script* script, const char* text, const char* expected) {
  char* reply = script->vtable->callback(script, (void*)text, 3);
  if (!expected) {
    check(reply == NULL, text);
    return;
  }
  if (!reply || strcmp(reply, expected) != 0) {
    fail(text);
    fprintf(stderr, "  expected reply '%s', got '%s'\n", expected, reply ? reply : "(null)");
  }
  if (reply) check(script->vtable->callback(script, reply, 5) == NULL, "kind 5 returned non-null");
}

static void drive(struct script* script) {
  EXPECT_CALLS("creation shows the panel file", created);

  theHost.tgReply = "value=0";
  press(script, "CCU_4");
  EXPECT_CALLS("taking CCU 4", takeCcu4);
  press(script, "Allocate_C");
  EXPECT_CALLS("choosing Allocate_C", chooseC);
  check(script->vtable->callback(script, (void*)(intptr_t)1, 4) == NULL,
        "kind 4 returned non-null");
  EXPECT_CALLS("the first tick of timer 1", firstTick);
  press(script, "Confirm");
  EXPECT_CALLS("confirming", confirm);

  /* The one diagnostic goes to the debugger, exactly as formed. */
  theHost.tgReply = "Value=1";
  press(script, "CCU_2");
  EXPECT_CALLS("taking CCU 2 with a reply for another name", mismatch);
  check(debugCount == 1, "one debugger message for the mismatched reply");
  check(strcmp(debugText,
               "textGet: value returned \"Value\" was not the value requested \"value\" (value "
               "returned was \"Value=1\" from control \"2\", on panel \"1\")") == 0,
        "the text of the debugger message");
  if (debugCount == 1) fprintf(stderr, "debugger saw: %s\n", debugText);
  press(script, "Cancel");
  forgetCalls();

  request(script, "myParam=abc", NULL);
  request(script, "return=myParam", "myParam=abc");
  request(script, "_events", "notify=*");
  check(script->vtable->callback(script, NULL, 5) == NULL, "kind 5 with null");
  check(script->vtable->callback(script, NULL, 8) == NULL, "kind 8");
  check(theHost.callCount == 0, "parent requests sent no command");

  check(script->vtable->deletingDestructor(script, 1) == script, "entry 0 returns this");
  EXPECT_CALLS("deleting through entry 0 with flags 1", destroyed);
}

/* ---- a folder that holds nothing but the DLL ---- */

static int loneCopy(char* folder, size_t folderSize, char* dll, size_t dllSize) {
  char here[MAX_PATH];
  char temp[MAX_PATH];
  char pattern[MAX_PATH + 2];
  char* slash;
  WIN32_FIND_DATAA entry;
  HANDLE find;
  int files = 0;

  if (!GetModuleFileNameA(NULL, here, sizeof here)) return 0;
  slash = strrchr(here, '\\');
  if (!slash) return 0;
  strcpy(slash + 1, "Quenlor.dll");
  if (!GetTempPathA(sizeof temp, temp)) return 0;
  snprintf(folder, folderSize, "%squenlor-alone-%lu-%lu", temp,
           (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount());
  if (!CreateDirectoryA(folder, NULL)) return 0;
  snprintf(dll, dllSize, "%s\\Quenlor.dll", folder);
  if (!CopyFileA(here, dll, TRUE)) {
    fprintf(stderr, "cannot copy %s\n", here);
    return 0;
  }
  snprintf(pattern, sizeof pattern, "%s\\*", folder);
  find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0) ++files;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return files == 1;
}

int main(void) {
  char folder[MAX_PATH];
  char dll[MAX_PATH];
  HMODULE module;
  factory create;
  struct script* script;
  void* veh;

  if (!loneCopy(folder, sizeof folder, dll, sizeof dll)) {
    fail("putting Quenlor.dll alone in a fresh folder");
    return 1;
  }
  /* Dependencies are looked for beside the DLL, where there is nothing. */
  module = LoadLibraryExA(dll, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    fprintf(stderr, "FAILED: loading %s alone, error %lu\n", dll, (unsigned long)GetLastError());
    return 1;
  }
  create = (factory)(void (*)(void))GetProcAddress(module, "load_vesk_client_script");
  if (!create) {
    fail("the undecorated export load_vesk_client_script");
    return 1;
  }

  theHost.vtable = &hostVtable;
  theHost.heap = HeapCreate(0, 0, 0);
  veh = AddVectoredExceptionHandler(1, debuggerView);
  script = create(&theHost, "C:\\panels");
  if (!script) {
    fail("the factory returned null");
    return 1;
  }
  drive(script);
  RemoveVectoredExceptionHandler(veh);

  check(FreeLibrary(module), "unloading");
  check(DeleteFileA(dll) && RemoveDirectoryA(folder), "cleaning up the folder");
  HeapDestroy(theHost.heap);
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("the C host drove Quenlor.dll through its vtables: every check held\n");
  return 0;
}
