#pragma once

// Declarations of the operating-system services' and shared value types, for headers that only pass
// them along.

namespace ovra {

struct Color;
struct Point;
struct Size;
struct Rect;
struct UnitPoint;
enum class FontDesign;
enum class FontWeight;
enum class HAlign;
enum class LogLevel;

class MainLoop;
class [[nodiscard]] Timer;
class FdWatch;
class SerialQueue;
class VirtualLoop;
class WorkerPool;
template <class T>
class [[nodiscard]] Task;
class Lifetime;
class [[nodiscard]] Subscription;
template <typename... Args>
class Signal;

class Settings;
class SecretStore;
class FileWatcher;
class JsonDocument;
class ChildProcess;
class NotificationCenter;
class DistributedNotifications;
class SystemSignal;
class Workspace;
class HttpClient;
struct HttpRequest;
struct HttpResponse;
class HttpError;
class HttpRequestHandle;
class LoopbackListener;

namespace json {
class DecodeError;
struct DecodeOptions;
}

} // namespace ovra
