# bash completion for zarn(1)                              -*- shell-script -*-
# Installed as bash-completion/completions/zarn; `zarn completion bash` prints it.

_zarn_account_names() {
    # Only once the account file exists: listing it would create ~/.zarn.
    [[ -e ~/.zarn/.creds ]] || return 0
    zarn account list 2>/dev/null | sed -n 's/^ *"username": "\(.*\)",\{0,1\}$/\1/p'
}

_zarn() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    local common="--help --quiet --verbose --config"
    local server="$common --account --timeout --retries"
    local waiting="--wait --wait-timeout --poll-interval"
    local outputs="--output --signature-out --public-key-out --summary"
    local commands="sign request identity permissions requests public-key account completion help"
    local actions="add remove default list login persist-password forget-password"
    # Options that take a value, so that the value is not read as a command.
    local with_value=" --config --account --guid --spid --key-id --content-id --mechanism --hash
        -o --output --signature-out --public-key-out --timeout --retries --wait-timeout --poll-interval
        --filter-key --filter-arg --format --digest --jobs "

    case $prev in
        --config | -o | --output | --signature-out | --public-key-out)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
        --mechanism) COMPREPLY=($(compgen -W "RSA_PKCS RSA_PKCS_PSS" -- "$cur")); return ;;
        --hash) COMPREPLY=($(compgen -W "SHA256 SHA384 SHA512" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "pem der" -- "$cur")); return ;;
        --account) COMPREPLY=($(compgen -W "$(_zarn_account_names)" -- "$cur")); return ;;
        --guid | --spid | --key-id | --content-id | --timeout | --retries | --wait-timeout | \
            --poll-interval | --filter-key | --filter-arg | --digest | --jobs) return ;;
    esac

    # The command, the account action and how many positional words follow.
    local i word command="" action="" positionals=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $with_value == *" $word "* ]]; then
            ((i++))
        elif [[ $word == -* ]]; then
            :
        elif [[ -z $command ]]; then
            command=$word
        elif [[ $command == account && -z $action ]]; then
            action=$word
        else
            ((positionals++))
        fi
    done

    local options="" words=""
    case $command in
        "")
            options="--config --account --timeout --retries --quiet --verbose --help --version"
            words=$commands ;;
        sign)
            options="$server $outputs $waiting --guid --spid --key-id --content-id --mechanism
                --hash --digest --jobs"
            # Any number of files.
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                compopt -o filenames 2>/dev/null
                return
            fi ;;
        request) options="$server $outputs $waiting" ;;
        identity) options="$server --output --summary" ;;
        permissions) options="$server --output --summary --kvb" ;;
        requests) options="$server --output --summary --filter-key --filter-arg" ;;
        public-key) options="$server --output --spid --key-id --format" ;;
        completion) options=$common; ((positionals == 0)) && words="bash zsh" ;;
        account)
            if [[ -z $action ]]; then
                options="--help"; words=$actions
            else
                options=$common
                [[ $action == list ]] && options="$common --summary"
                [[ $action == login || $action == persist-password ]] &&
                    options="$common --timeout --retries"
                if [[ $action != list ]] && ((positionals == 0)); then
                    words=$(_zarn_account_names)
                fi
            fi ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    fi
}

complete -F _zarn zarn
