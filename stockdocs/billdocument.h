#pragma once
// One open document: its header values by column, its company context and its line tables.
// The frame owns it. The header boxes write what the operator types or picks into it and show
// what is set in it; the save snapshot is taken from it, the product picks are given its company
// context, and the company pick of the header writes that context back into it.

#include "billsave.h"

#include "platform/memtable.h"
#include "shell/AA_TwoQuery.h"

#include <QHash>
#include <QObject>
#include <QString>

class TBillDocument : public QObject {
    Q_OBJECT
public:
    const FrameHeaderValues &Header() const { return m_header; }
    // Each setter tells the observers only when the value changes.
    void SetHeaderText(const QString &column, const QString &text);
    void SetHeaderId(const QString &column, int id);

    const CompanyContext &Company() const { return m_company; }
    void SetCompany(const CompanyContext &company);

    // The line tables (index 0 and 1) and an existing document's lines as read from the server.
    MemTable Lines[2];
    MemTable LoadedLines[2];

signals:
    void headerTextChanged(const QString &column);
    void headerIdChanged(const QString &column);
    void companyChanged();

private:
    FrameHeaderValues m_header;
    CompanyContext m_company;
};
