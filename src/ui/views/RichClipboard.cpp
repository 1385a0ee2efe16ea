/*
 * Moves rich text between the clipboard and runs of styled text. Writing puts the editor's own
 * format beside a plain version. Reading tries the own format, then HTML, then plain text, and
 * foreign text is cleaned of control characters on the way.
 */
#include "ui/views/RichTextInput.h"

#include "platform/Clipboard.h"
#include "ui/views/RichTextDocumentImpl.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace ovra {

namespace {

constexpr qsizetype htmlLimit = 1 << 20;

} // namespace

std::string richPlainText(const std::string& text)
{
    QString in = q(text);
    QString out;
    out.reserve(in.size());
    // Works on UTF-16 units; surrogate halves fall in none of the tested ranges, so characters
    // outside the basic plane pass whole. "a\r\nb" becomes "a\nb", and a lone carriage return also
    // becomes a newline.
    for (qsizetype n = 0; n < in.size(); ++n) {
        QChar ch = in[n];
        char16_t c = ch.unicode();
        if (c == '\r') {
            out += '\n';
            if (n + 1 < in.size() && in[n + 1] == '\n')
                ++n;
        } else if (c == 0x2028 || c == 0x2029 || c == '\n') {
            out += '\n';
        } else if (c == '\t') {
            // Tested before the control range below, which would otherwise drop the tab.
            out += ch;
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xfffc) {
            continue;
        } else {
            out += ch;
        }
    }
    return u(out);
}

std::vector<RichRun> richRunsFromHtml(const std::string& html)
{
    std::vector<RichRun> out;
    if (html.size() > size_t(htmlLimit))
        return out;
    // Qt reads <s> as struck through, but not the <del> and <strike> that pages and office suites write.
    QString source = q(html);
    // The word boundary leaves longer names such as <delta> alone, while </strike> becomes </s>.
    static const QRegularExpression struck(QStringLiteral("<(/?)(?:del|strike)\\b"), QRegularExpression::CaseInsensitiveOption);
    source.replace(struck, QStringLiteral("<\\1s"));
    QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(source);
    QTextDocument doc;
    QTextCursor(&doc).insertFragment(fragment);
    auto add = [&](std::string text, int style, std::optional<std::string> link) {
        if (text.empty())
            return;
        // Neighbours of equal style and link join into one run, so fragments that differ in other
        // ways, such as font size, do not split the text.
        if (!out.empty() && out.back().style == style && out.back().link == link)
            out.back().text += text;
        else
            out.push_back({std::move(text), style, std::move(link)});
    };
    bool first = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!first)
            add("\n", 0, std::nullopt);
        first = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            std::optional<std::string> link = linkOf(cf);
            int style = 0;
            // The style is a set of bits: 1 bold, 2 italic, 4 underlined, 8 struck through. Bold
            // italic text is 3.
            if (cf.fontWeight() >= 600)
                style |= 1;
            if (cf.fontItalic())
                style |= 2;
            // A link's underline belongs to its look, so it does not count as a style.
            if (cf.fontUnderline() && !link)
                style |= 4;
            if (cf.fontStrikeOut())
                style |= 8;
            add(richPlainText(u(f.text())), style, link);
        }
    }
    return out;
}

void richClipboardWrite(const std::string& ownMime, const std::string& own, const std::string& plain)
{
    Clipboard::shared().setData(ownMime, own, plain);
}

std::optional<RichPaste> richClipboardRead(const std::string& ownMime)
{
    Clipboard& clip = Clipboard::shared();
    RichPaste paste;
    // The own format wins whenever it is there, and is handed back undecoded.
    if (auto own = clip.data(ownMime)) {
        paste.own = std::move(*own);
        return paste;
    }
    if (auto html = clip.data("text/html")) {
        if (QString::fromStdString(*html).size() <= htmlLimit) {
            paste.runs = richRunsFromHtml(*html);
            // HTML that is too long or gives no runs falls through to the plain text.
            if (!paste.runs.empty())
                return paste;
        }
    }
    std::string t = richPlainText(clip.text());
    if (!t.empty()) {
        paste.runs.push_back({t, 0, std::nullopt});
        return paste;
    }
    return std::nullopt;
}

} // namespace ovra
