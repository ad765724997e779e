#!/bin/bash
# Makes the certificates of the TLS tests in OUT (made afresh each run, never
# kept in the tree): a test CA and, for the name "localhost" unless said, one
# server certificate per case (ipaddress: for ::1 and 127.0.0.1). Each NAME.pem is what the server sends (leaf,
# then chain), NAME.sha256 the leaf's SHA-256 fingerprint in 64 lower-case hex
# digits, NAME.der the leaf alone. All leaves share leaf.key. NAME.ocsp-*: OCSP
# answers of the test CA for a leaf, to staple (DER).
#   make_test_certs.sh OUT
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -rf ca-db other-ca-db && mkdir ca-db other-ca-db
: >ca-db/index.txt; : >other-ca-db/index.txt
echo 1000 >ca-db/serial; echo 2000 >other-ca-db/serial

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

# A CA: key and self-signed certificate.
make_ca() { # NAME SUBJECT
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
make_ca ca "/O=Pelvar Tests/CN=Pelvar Test CA"
make_ca other-ca "/O=Nobody/CN=Unknown Test CA"
quiet openssl genrsa -out leaf.key 2048
quiet openssl req -new -key leaf.key -out leaf.csr -subj "/O=Pelvar Tests/CN=localhost"

cat >ca.template <<'CNF'
[ ca ]
default_ca = test
[ test ]
dir = .
database = $dir/DB/index.txt
serial = $dir/DB/serial
new_certs_dir = $dir/DB
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
organizationName = optional
[ server ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::ALTNAME
[ client ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
subjectAltName = $ENV::ALTNAME
CNF

# leaf NAME CA EXTENSIONS START END [ALTNAMES]: a leaf for leaf.key, signed by CA.
leaf() {
  local name=$1 ca=$2 ext=$3 start=$4 end=$5 alt=${6:-DNS:localhost}
  sed "s|DB|$ca-db|" ca.template >"$ca.cnf"
  ALTNAME=$alt quiet openssl ca -batch -config "$ca.cnf" -name test -extensions "$ext" \
    -cert "$ca.pem" -keyfile "$ca.key" -in leaf.csr -out "$name.leaf" \
    -startdate "$start" -enddate "$end" -notext
}
now=20200101000000Z later=20991231000000Z
leaf good ca server $now $later
leaf wrongname ca server $now $later DNS:wrong.example
# For the address literals: the address entries only (the name "localhost" too
# would not help a check of the address).
leaf ipaddress ca server $now $later IP:::1,IP:127.0.0.1
leaf expired ca server 20100101000000Z 20110101000000Z
leaf notyet ca server 20980101000000Z $later
leaf clientauth ca client $now $later
leaf unknown other-ca server $now $later
leaf revoked ca server $now $later
# A leaf whose CRL sits where nothing answers (under Wine: revocation offline).
cat >>ca.template <<'CNF'
[ server_crl ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::ALTNAME
crlDistributionPoints = URI:http://127.0.0.1:1/pelvar-test.crl
CNF
leaf crl-offline ca server_crl $now $later
sed "s|DB|ca-db|" ca.template >ca.cnf
ALTNAME=DNS:localhost quiet openssl ca -batch -config ca.cnf -name test -cert ca.pem -keyfile ca.key -revoke revoked.leaf
# ocsp LEAF SIGNER OUT: the CA's answer on LEAF, signed by SIGNER (a CA of ours).
ocsp() {
  quiet openssl ocsp -index ca-db/index.txt -CA ca.pem -rsigner "$2.pem" -rkey "$2.key" -issuer ca.pem \
    -cert "$1.leaf" -ndays 3650 -respout "$3"
}
ocsp good ca good.ocsp-good
ocsp revoked ca revoked.ocsp-revoked
ocsp revoked other-ca revoked.ocsp-forged
# Wildcards, for names under example.test: a whole first label, and part of one.
leaf wildcard ca server $now $later 'DNS:*.example.test'
leaf partialwild ca server $now $later 'DNS:p*.example.test'
quiet openssl req -x509 -key leaf.key -out selfsigned.leaf -days 3650 -subj "/O=Pelvar Tests/CN=localhost" \
  -addext "subjectAltName=DNS:localhost" -addext "extendedKeyUsage=serverAuth"

for n in good wrongname ipaddress expired notyet clientauth revoked crl-offline wildcard partialwild; do cat $n.leaf ca.pem >$n.pem; done
cp good.leaf good-leaf-only.pem
cp unknown.leaf unknown-leaf-only.pem
cat unknown.leaf other-ca.pem >unknown-chain.pem
cp selfsigned.leaf selfsigned.pem
for n in good wrongname ipaddress expired notyet clientauth unknown selfsigned revoked crl-offline wildcard partialwild; do
  openssl x509 -in $n.leaf -outform DER -out $n.der
  openssl x509 -in $n.leaf -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f' >$n.sha256
done
cp good.sha256 good-leaf-only.sha256; cp unknown.sha256 unknown-leaf-only.sha256
cp unknown.sha256 unknown-chain.sha256
openssl x509 -in ca.pem -outform DER -out ca.der
echo made
