#pragma once

namespace ovra {

class BoardStore;
class SelfTestReport;

// The live board store's labels, conversions, undo, deletion, archiving and drag reordering,
// driven through its public mutators. Only in a tool run: the section empties the board, runs its
// checks without turning the main loop and puts the board back as it was. Outside a tool run it
// reports nothing and leaves the store alone.
namespace BoardStoreSelfTest {

void run(SelfTestReport& report, BoardStore& store);
// On the process's shared store.
void run(SelfTestReport& report);

} // namespace BoardStoreSelfTest

} // namespace ovra
