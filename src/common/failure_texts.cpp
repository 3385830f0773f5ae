#include "common/failure_texts.h"

#include "common/cp1252.h"

#include <QDir>

#include <string>

Bytes NotAWholeNumberText(BytesView text)
{
    Bytes out = "'";
    out.append(text);
    out.append("' n'est pas une valeur enti\xE8re correcte");
    return out;
}

Bytes CapacityExceededText(std::size_t capacity)
{
    return "Le texte d\xE9passe la capacit\xE9 du m\xE9mo (" + std::to_string(capacity) +
           " octets au plus)";
}

Bytes CannotOpenFileText(const QString &path, BytesView reason)
{
    return "Impossible d'ouvrir le fichier \"" + toBytes(path) + "\". " + Bytes(reason);
}

Bytes CannotWriteFileText(const QString &path, BytesView reason)
{
    return "Impossible d'\xE9"
           "crire le fichier \"" +
           toBytes(QDir::toNativeSeparators(path)) + "\". " + Bytes(reason);
}
