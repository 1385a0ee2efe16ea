#pragma once

namespace ovra {

class SelfTestReport;

// The online library's merge fed hand-made library documents, in process and without a network: a
// theme arrives with a broken one and a choice of theme, the local copy is edited, the remote side
// deletes its theme, a local theme is deleted, a preview request comes twice.
namespace CloudLibrarySelfTest {

// Its 13 checks on the shared instance (one made for the run when the application made none); the
// theme library's and the online library's nine settings keys are put back as they were.
void run(SelfTestReport& report);
// The same with the documents' time (milliseconds since 1970, whole) given.
void run(SelfTestReport& report, double now);

// When the remote tombstone is stamped: one minute after the later of `now` and the local copy's
// last edit, so it is newer than that edit however long the steps before it took.
double tombstoneTime(double now, double localUpdatedAt);

} // namespace CloudLibrarySelfTest

} // namespace ovra
