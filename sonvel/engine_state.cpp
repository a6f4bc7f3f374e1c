#include "sonvel/engine_state.h"

namespace sonvel {

MixSession* CurrentSession = nullptr;
MixSession* ActiveSession = nullptr;
OutputBlock* BlockTable[kMaxBlocks] = {};
OutputBlock* InFlightHead = nullptr;
OutputBlock* InFlightTail = nullptr;
PlayEntry EntryPool[kPoolSize];
PlayEntry* FreeEntries = nullptr;

void RaiseError(const std::string& message) { throw ESonvelError(message); }

}  // namespace sonvel
