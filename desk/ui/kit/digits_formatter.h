#pragma once

#include <QValidator>
#include <optional>

namespace desk {

// The input filter of numeric fields: Arabic-Indic and Extended Arabic-Indic digits
// become Latin, "٫" becomes ".", everything but digits and "." is dropped, and an
// edit that leaves a second "." is refused (the field keeps its text and caret).
class DigitsFormatter : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    // The cleaned text, or nothing when the edit must be refused.
    static std::optional<QString> clean(const QString& text);

    State validate(QString& input, int& pos) const override;
};

} // namespace desk
