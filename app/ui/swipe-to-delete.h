// The states a table row walks through on its way to deletion: idle, the Delete button revealed
// on one row, then the deletion confirmed. Swiping, the Delete key and the row's menu entry all
// walk the same states.
#pragma once

#include <optional>

struct TableIndex {
    int section = 0;
    int row = 0;
    bool operator==(const TableIndex&) const = default;
};

class SwipeToDelete {
public:
    enum class State { Idle, Revealed };

    State CurrentState() const { return m_revealed ? State::Revealed : State::Idle; }
    std::optional<TableIndex> Revealed() const { return m_revealed; }

    /// One step on `index`: reveals the Delete button there (answering none), or, when it is
    /// already revealed there, confirms and answers the row to delete. A step on another row
    /// moves the button to it. A row that cannot be deleted cancels instead.
    std::optional<TableIndex> Step(const TableIndex& index, bool deletable) {
        if (!deletable) {
            Cancel();
            return std::nullopt;
        }
        if (m_revealed && *m_revealed == index) {
            m_revealed.reset();
            return index;
        }
        m_revealed = index;
        return std::nullopt;
    }
    /// Confirms the revealed row: answers it, or none when nothing is revealed.
    std::optional<TableIndex> Confirm() {
        const auto revealed = m_revealed;
        m_revealed.reset();
        return revealed;
    }
    void Cancel() { m_revealed.reset(); }

private:
    std::optional<TableIndex> m_revealed;
};
