/*
 * Stores a header value or the company context before signalling, so slots read the new one; equal
 * values end the echo between box and document, while a column not yet stored signals even for 0.
 */
#include "billdocument.h"

void TBillDocument::SetHeaderText(const QString &column, const QString &text)
{
    auto it = m_header.texts.find(column);
    if (it != m_header.texts.end() && *it == text)
        return;
    m_header.texts.insert(column, text);
    emit headerTextChanged(column);
}

void TBillDocument::SetHeaderId(const QString &column, int id)
{
    auto it = m_header.ids.find(column);
    if (it != m_header.ids.end() && *it == id)
        return;
    m_header.ids.insert(column, id);
    emit headerIdChanged(column);
}

void TBillDocument::SetCompany(const CompanyContext &company)
{
    if (m_company == company)
        return;
    m_company = company;
    emit companyChanged();
}
