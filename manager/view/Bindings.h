#pragma once

#include "TextPair.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// The text pairs of every registered element, re-applied in registration order whenever the language changes.
// Each setter holds its element weakly, so a vanished element is skipped.
class Bindings {
public:
    struct Binding {
        TextPair pair;
        std::function<void(const QString&)> setter;
    };

    template<typename Element, typename Setter>
    void add(const TextPair& pair, Element* element, Setter setter) {
        QPointer<Element> weak(element);
        entries.append({pair, [weak, setter](const QString& text) {
                            if (weak)
                                setter(weak.data(), text);
                        }});
    }

    void apply(const QString& language) const {
        for (const Binding& binding : entries)
            binding.setter(binding.pair.in(language));
    }

private:
    QList<Binding> entries;
};
