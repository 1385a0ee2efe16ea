/*
 * Runs JavaScript in one QJSEngine and turns what a script throws into a C++ exception. The
 * constructor compiles a trampoline before any program runs; install() then adds host functions as
 * globals, evaluate() runs programs, and call() enters a global through the trampoline. Host calls
 * go from a script closure to a bridge object and on to the native function. All of them share the
 * one engine, so globals left by one program are seen by the next.
 */
#include "platform/ScriptEngine.h"

#include "platform/QtCoreInstance.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QStringList>

namespace ovra {

namespace {

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

ScriptError errorOf(const QJSValue& exception)
{
    std::string text = exception.toString().toStdString();
    if (text.empty())
        text = "error";
    if (exception.isObject()) {
        QJSValue line = exception.property(QStringLiteral("lineNumber"));
        if (line.isNumber()) {
            double n = line.toNumber();
            if (n >= 1 && n == double(qint64(n)))
                text += " (line " + std::to_string(qint64(n)) + ")";
        }
    }
    return ScriptError(text);
}

// Calls with the program's own built-ins out of reach: Reflect.apply and JSON.parse as they were
// before any program ran. A throw comes back wrapped in a one-element array, so that a thrown
// undefined or a thrown plain value is still told apart from a normal return.
constexpr auto trampolineSource = R"js((function (apply, parse) {
  return function (fn, args) {
    try { apply(fn, undefined, parse(args)); return null; }
    catch (e) { return [e]; }
  };
})(Reflect.apply, JSON.parse))js";

} // namespace

class ScriptNativeBridge : public QObject {
    Q_OBJECT
public:
    explicit ScriptNativeBridge(ScriptEngine::Native native) : native_(std::move(native)) {}

    Q_INVOKABLE QJSValue invoke(const QString& op, const QString& payload)
    {
        // The native function takes string views, so these copies must live until it returns.
        std::string o = op.toStdString();
        std::string p = payload.toStdString();
        std::optional<std::string> answer = native_(o, p);
        // No answer becomes undefined; an empty answer stays an empty string, so a script can tell
        // them apart.
        if (!answer)
            return QJSValue(QJSValue::UndefinedValue);
        return QJSValue(QString::fromStdString(*answer));
    }

private:
    ScriptEngine::Native native_;
};

struct ScriptEngine::Impl {
    // Declared before the trampoline so that it is destroyed after it: the value belongs to this
    // engine.
    QJSEngine engine;
    QJSValue trampoline;
};

ScriptEngine::ScriptEngine()
{
    // Must come before Impl is made, since that constructs the QJSEngine, which needs the core
    // application.
    ensureQtCoreInstance();
    impl_ = std::make_unique<Impl>();
    impl_->trampoline = impl_->engine.evaluate(QString::fromUtf8(trampolineSource));
}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::install(std::string_view name, std::string_view factory, Native native)
{
    QStringList stack;
    // A script may throw a plain value, for which isError() is false; a filled stack still shows
    // that it threw.
    QJSValue make = impl_->engine.evaluate(qstring(factory), QStringLiteral("host"), 1, &stack);
    if (!stack.isEmpty() || make.isError())
        throw errorOf(make);
    // The engine owns the bridge (JavaScript ownership), so it lives as long as the closure that holds it.
    QJSValue bridge = impl_->engine.newQObject(new ScriptNativeBridge(std::move(native)));
    // The closure hands the factory a plain function, keeping the bridge object itself out of its
    // reach.
    QJSValue wrap = impl_->engine.evaluate(
        QStringLiteral("(function (b) { return function (op, payload) { return b.invoke(op, payload); }; })"));
    QJSValue nativeFn = wrap.call({bridge});
    QJSValue made = make.call({nativeFn});
    if (made.isError())
        throw errorOf(made);
    impl_->engine.globalObject().setProperty(qstring(name), made);
}

void ScriptEngine::evaluate(std::string_view source)
{
    QStringList stack;
    QJSValue result = impl_->engine.evaluate(qstring(source), QStringLiteral("script"), 1, &stack);
    if (!stack.isEmpty() || result.isError())
        throw errorOf(result);
}

void ScriptEngine::call(std::string_view name, std::string_view argumentsJson)
{
    QJSValue fn = impl_->engine.globalObject().property(qstring(name));
    if (!fn.isObject())
        return;
    // The JSON is parsed inside the trampoline's try, so malformed text comes out as a ScriptError
    // too. With [1,"a"] the function gets 1 and "a".
    QJSValue outcome = impl_->trampoline.call({fn, QJSValue(qstring(argumentsJson))});
    if (outcome.isArray())
        throw errorOf(outcome.property(0));
    if (outcome.isError())  // the trampoline itself was interrupted
        throw errorOf(outcome);
}

void ScriptEngine::interrupt() { impl_->engine.setInterrupted(true); }

void ScriptEngine::clearInterrupt() { impl_->engine.setInterrupted(false); }

void ScriptEngine::warmUp()
{
    impl_->engine.evaluate(QStringLiteral(
        "(function () { var d = new Date(); d.toString(); d.toISOString(); d.getTimezoneOffset();"
        " new Date(2026, 0, 5, 9).getHours(); Date.parse('2026-01-05T09:00:00Z');"
        " (1234.5).toFixed(2); (0.1).toString(); Math.sin(1); JSON.parse(JSON.stringify({a: [1, 'x']}));"
        " /a(b+)c/i.exec('xABBc'); 'Äb'.toLowerCase(); 'x'.localeCompare('y'); String.fromCodePoint(0x1F600);"
        " [3, 1, 2].sort(); new Map().set(1, 2); new Set([1]); Symbol('s').toString(); })()"));
    impl_->engine.collectGarbage();
}

} // namespace ovra

#include "ScriptEngine.moc"
