#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ovra {

namespace {

const char* const plainType = "text/plain";

// The cast gives null without an application and for a plain QCoreApplication, so the clipboard
// isn't touched in a program without a GUI.
QClipboard* systemClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

class SystemClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override
    {
        if (QClipboard* c = systemClipboard())
            c->setText(QString::fromStdString(text));
    }
    std::string text() const override
    {
        QClipboard* c = systemClipboard();
        return c ? c->text().toStdString() : std::string();
    }
    void setData(const std::string& mime, const std::string& bytes, const std::string& plain) override
    {
        QClipboard* c = systemClipboard();
        if (!c)
            return;
        // Created after the null check because setMimeData takes ownership; before that call
        // nothing else would delete it.
        auto* data = new QMimeData;
        // The explicit size keeps zero bytes inside binary data, which a C string conversion would
        // cut at.
        data->setData(QString::fromStdString(mime), QByteArray(bytes.data(), qsizetype(bytes.size())));
        data->setText(QString::fromStdString(plain));
        c->setMimeData(data);
    }
    std::optional<std::string> data(const std::string& mime) const override
    {
        QClipboard* c = systemClipboard();
        const QMimeData* d = c ? c->mimeData() : nullptr;
        QString type = QString::fromStdString(mime);
        if (!d || !d->hasFormat(type))
            return std::nullopt;
        QByteArray b = d->data(type);
        return std::string(b.constData(), size_t(b.size()));
    }
};

// Returns a reference to the pointer so that a fake's constructor and destructor can assign
// through it.
Clipboard*& installed()
{
    static Clipboard* clipboard = nullptr;
    return clipboard;
}

} // namespace

Clipboard& Clipboard::shared()
{
    if (Clipboard* fake = installed())
        return *fake;
    static SystemClipboard system;
    return system;
}

// Remembers whichever fake was installed before, so fakes can nest: the newest must go first, and
// its destructor then puts the previous one back.
FakeClipboard::FakeClipboard() : previous_(installed()) { installed() = this; }

FakeClipboard::~FakeClipboard()
{
    if (installed() == this)
        installed() = previous_;
}

void FakeClipboard::setText(const std::string& text)
{
    contents_ = {{plainType, text}};
    ++writes_;
}

std::string FakeClipboard::text() const
{
    auto it = contents_.find(plainType);
    return it == contents_.end() ? std::string() : it->second;
}

void FakeClipboard::setData(const std::string& mime, const std::string& bytes, const std::string& plain)
{
    contents_ = {{mime, bytes}, {plainType, plain}};
    ++writes_;
}

std::optional<std::string> FakeClipboard::data(const std::string& mime) const
{
    auto it = contents_.find(mime);
    if (it == contents_.end())
        return std::nullopt;
    return it->second;
}

} // namespace ovra
