#!/usr/bin/perl
# Lists a table as an independent xBase reader sees it: one line per field
# ("F name type width decimals"), per index tag ("T name|expression|filter") and per value of
# the first record ("V name=value", memos included, newlines shown as \n).
use strict;
use warnings;
use XBase;
use XBase::Index;

my $dbf = shift or die "usage: list_table.pl table.dbf\n";
my $table = XBase->new(name => $dbf, ignorememo => 0) or die XBase->errstr;
for my $name ($table->field_names) {
  printf "F %s %s %d %d\n", $name, $table->field_type($name), $table->field_length($name),
    $table->field_decimal($name) || 0;
}
(my $cdx = $dbf) =~ s/\.dbf$/.cdx/i;
if (-e $cdx) {
  my $top = XBase::Index->new($cdx, type => 'C') or die XBase::Index->errstr;
  for my $tag ($top->tags) {
    my $index = XBase::Index->new($cdx, tag => $tag, type => 'C') or die XBase::Index->errstr;
    printf "T %s|%s|%s\n", $tag, $index->{key_string}, $index->{for_string};
  }
}
if ($table->last_record >= 0) {
  my $values = $table->get_record_as_hash(0) or die $table->errstr;
  for my $name ($table->field_names) {
    my $v = $values->{$name};
    $v = '' unless defined $v;
    $v =~ s/\n/\\n/g;
    print "V $name=$v\n";
  }
}
