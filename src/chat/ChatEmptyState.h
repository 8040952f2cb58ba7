#pragma once

#include <QWidget>

// What the message area shows before the first message: a symbol, a question and examples.
class ChatEmptyState : public QWidget {
    Q_OBJECT
public:
    static inline const QString prompt = QStringLiteral("问点什么？");
    static inline const QString examples =
        QStringLiteral("例如：帮我把下面这段改得更正式 / 这段英文是什么意思 / 给我一个 Python 快速排序实现");

    explicit ChatEmptyState(QWidget* parent = nullptr);
};
