#pragma once
// The message-passing rank of this process, for the messages that name it
// from below the message-passing layer: 0 until that layer sets it.

namespace kelvora {

void MSG_SET_PROCESS_RANK(int rank);
int MSG_PROCESS_RANK();

}  // namespace kelvora
