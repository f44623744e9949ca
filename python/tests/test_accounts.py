"""The local accounts through the package, and logging in."""

from __future__ import annotations

import pytest

import zarn
from conftest import ALICE, BUILDER, BUILDER_PASSWORD


def test_account_life(devserver):
    accounts = zarn.Client(devserver.config).accounts
    assert accounts.list() == []
    accounts.add(BUILDER)
    accounts.add(ALICE)
    accounts.set_default(ALICE)

    assert sorted(accounts) == [ALICE, BUILDER]
    assert BUILDER in accounts
    assert accounts.default == ALICE
    listed = {account["username"]: account for account in accounts.list()}
    assert listed[ALICE]["default"] is True and listed[BUILDER]["default"] is False

    accounts.remove(ALICE)
    assert accounts.names() == [BUILDER]
    assert accounts.default is None


def test_refusals_carry_code_and_cause(devserver):
    accounts = zarn.Accounts()
    accounts.add(BUILDER)
    with pytest.raises(zarn.ZarnError) as taken:
        accounts.add(BUILDER)
    assert taken.value.code == 0x00020006
    assert taken.value.message == "User name was already taken in the local account container"
    assert taken.value.last_error
    with pytest.raises(zarn.ZarnError) as empty:
        accounts.add("")
    assert empty.value.code == 0xFFFF0004


def test_login_persist_and_forget_the_password(devserver):
    accounts = zarn.Client(devserver.config).accounts
    accounts.add(BUILDER)
    accounts.set_default(BUILDER)
    accounts.login(BUILDER, BUILDER_PASSWORD)
    accounts.persist_password(BUILDER, BUILDER_PASSWORD)
    assert accounts.list()[0]["is_persisted"] is True
    accounts.forget_password(BUILDER)
    assert accounts.list()[0]["is_persisted"] is False


def test_wrong_password_asks_for_authentication(devserver):
    accounts = zarn.Client(devserver.config).accounts
    accounts.add(BUILDER)
    accounts.set_default(BUILDER)
    with pytest.raises(zarn.ZarnError) as refused:
        accounts.login(BUILDER, "not-the-password-0815")
    assert refused.value.status == 3
    assert refused.value.authentication_needed
    assert "not-the-password-0815" not in str(refused.value)


def test_server_calls_of_accounts_need_a_configuration():
    with pytest.raises(ValueError):
        zarn.Accounts().login(BUILDER, BUILDER_PASSWORD)
