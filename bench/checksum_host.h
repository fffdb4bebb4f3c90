#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vesk_client_host.h"

// A host whose command does the least a real one must: it reads every byte
// it is sent, adding them into a checksum the optimiser cannot drop (a plain
// sum, the cheapest reading there is), and answers "TG" and "XI" from fixed
// texts.
class checksum_host : public vesk_client_host {
 public:
  char* command(const char* text, int kind) override {
    // A reply handed back is only freed by a host, never read.
    if (kind == vesk_command_release_reply) {
      checksum += static_cast<std::uint32_t>(kind);
      return nullptr;
    }
    std::uint32_t sum = checksum;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) sum += *p;
    checksum = sum + static_cast<std::uint32_t>(kind);
    if (kind != vesk_command_run) return nullptr;
    if (text[0] == 'T' && text[1] == 'G') return tgReply;
    if (text[0] == 'X' && text[1] == 'I') return xiReply;
    return ok;
  }

  std::uint32_t checksum = 0;
  char* tgReply = defaultTg;
  char* xiReply = defaultXi;

 private:
  char defaultTg[8] = "value=0";
  char defaultXi[1] = "";
  char ok[2] = "1";
};

// Keeps a copy of every call, then answers as checksum_host does.
class recording_checksum_host : public checksum_host {
 public:
  char* command(const char* text, int kind) override {
    calls.emplace_back(text, kind);
    return checksum_host::command(text, kind);
  }
  std::vector<std::pair<std::string, int>> calls;
};
