#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace desk {

// The first whole character of `name`, trimmed (a letter keeps its marks, a surrogate
// pair stays whole), or `fallback` when the name is empty.
QString initialOf(const QString& name, const QString& fallback = QStringLiteral("؟"));

// The first letter of a name in a coloured circle or rounded square: the user in the
// sidebar, the pharmacy's chip, a customer or a supplier in a list.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    enum class Shape { Round, Square };
    struct Options
    {
        QString name;
        QString fallback = QStringLiteral("؟");
        int size = 32;
        Shape shape = Shape::Round;
        QColor background;  // none: a light tint of `ink`
        QColor ink;         // none: the accent colour
        qreal textSize = 0; // 0: follows `size`
    };

    explicit Avatar(Options options, QWidget* parent = nullptr);

    void setName(const QString& name);
    QString initial() const { return m_initial; }
    QSize sizeHint() const override { return QSize(m_options.size, m_options.size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Options m_options;
    QString m_initial;
};

} // namespace desk
