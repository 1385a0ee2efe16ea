#pragma once

// Declarations of the calendar library's types, for headers that only pass them along.

namespace ovra {

enum class CalendarProvider;
struct Meeting;
struct CalendarInfo;
struct TimeRange;
struct CalendarFetch;
struct EventDraft;
struct Url;
class CalendarSource;
class CalendarClient;
class CalendarClientEditor;
class CalendarEditor;
class CalendarError;
class CalendarFetchError;
class DateFormatter;
class Scheduler;

// auth/
struct Account;
struct ConsentCode;
struct OAuthEndpoints;
struct Pkce;
class AuthError;
class AuthCancelled;
class CalendarAuth;
class GoogleAuth;
class MicrosoftAuth;
class LoopbackServer;
class TokenStore;

// google/, graph/
struct GEvent;
struct GEventList;
struct GCalendarList;
struct MSCalendar;
struct MSEvent;
class GraphCalendarClient;

// local/
struct LocalEvent;
struct LocalParticipant;
struct CalendarFolderReading;
class ICalFile;
class ICalError;
class MacCalendars;

} // namespace ovra
